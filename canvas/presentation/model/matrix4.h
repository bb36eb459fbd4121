#pragma once

#include <QPointF>
#include <array>

namespace lv {

// A 4 x 4 matrix of doubles stored column-major, as the view transform is.
// Composition reads left to right in the order the operations are appended:
// translated()/scaled() multiply on the right, so the last one applied to a
// point is the first written. (QTransform composes the other way round.)
class Matrix4 {
public:
    Matrix4() : m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    static Matrix4 identity() { return {}; }
    static Matrix4 fromColumnMajor(const std::array<double, 16>& values);
    static Matrix4 translation(double x, double y, double z = 0.0);
    static Matrix4 scaling(double x, double y, double z = 1.0);

    double operator[](int index) const { return m_[index]; }
    double entry(int row, int column) const { return m_[column * 4 + row]; }
    const std::array<double, 16>& storage() const { return m_; }

    Matrix4 operator*(const Matrix4& other) const;
    bool operator==(const Matrix4& other) const { return m_ == other.m_; }

    // This matrix times a translation / a scaling (appended on the right).
    Matrix4 translated(double x, double y, double z = 0.0) const { return *this * translation(x, y, z); }
    Matrix4 scaled(double x, double y, double z = 1.0) const { return *this * scaling(x, y, z); }

    double determinant() const;
    bool isFinite() const;
    // The longest of the three axis vectors (columns 0 to 2).
    double maxScaleOnAxis() const;
    // Throws std::invalid_argument when the matrix cannot be inverted.
    Matrix4 inverted() const;
    // Maps (x, y, 0, 1), drops z and divides by w only when w is not 1.
    QPointF transformPoint(QPointF point) const;

private:
    std::array<double, 16> m_;
};

}  // namespace lv
