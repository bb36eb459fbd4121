/*
 * Holds a 4 × 4 double matrix in column-major order, where entry (row, column) lives at column * 4
 * + row. The factories and the product build transforms. inverted() and determinant() share one
 * set of twelve 2 × 2 minors. transformPoint applies the matrix to a 2-D point with z = 0 and w =
 * 1.
 */
#include "canvas/presentation/model/matrix4.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lv {

Matrix4 Matrix4::fromColumnMajor(const std::array<double, 16>& values) {
    Matrix4 m;
    m.m_ = values;
    return m;
}

Matrix4 Matrix4::translation(double x, double y, double z) {
    // The translation goes into column 3, at indices 12 to 14.
    return fromColumnMajor({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
}

Matrix4 Matrix4::scaling(double x, double y, double z) {
    return fromColumnMajor({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1});
}

Matrix4 Matrix4::operator*(const Matrix4& other) const {
    Matrix4 result;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            // Entry (row, column) is the dot product of this matrix's row with other's column, so
            // the result applies other first. For example, translated(5, 0).scaled(2, 2) maps (1,
            // 0) to (2, 0) and then to (7, 0).
            for (int k = 0; k < 4; ++k) sum += m_[k * 4 + row] * other.m_[column * 4 + k];
            result.m_[column * 4 + row] = sum;
        }
    return result;
}

namespace {

// Cofactor expansion shared by determinant() and inverted().
struct Cofactors {
    // b00 to b05 are the 2 × 2 minors of rows 0–1 taken from columns 0 and 1. b06 to b11 are the
    // minors of rows 2–3 taken from columns 2 and 3.
    double b00, b01, b02, b03, b04, b05, b06, b07, b08, b09, b10, b11;
    explicit Cofactors(const std::array<double, 16>& a) {
        b00 = a[0] * a[5] - a[1] * a[4];
        b01 = a[0] * a[6] - a[2] * a[4];
        b02 = a[0] * a[7] - a[3] * a[4];
        b03 = a[1] * a[6] - a[2] * a[5];
        b04 = a[1] * a[7] - a[3] * a[5];
        b05 = a[2] * a[7] - a[3] * a[6];
        b06 = a[8] * a[13] - a[9] * a[12];
        b07 = a[8] * a[14] - a[10] * a[12];
        b08 = a[8] * a[15] - a[11] * a[12];
        b09 = a[9] * a[14] - a[10] * a[13];
        b10 = a[9] * a[15] - a[11] * a[13];
        b11 = a[10] * a[15] - a[11] * a[14];
    }
    // Laplace expansion pairs each minor from columns 0–1 with its complementary minor from
    // columns 2–3.
    double determinant() const { return b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06; }
};

}  // namespace

double Matrix4::determinant() const { return Cofactors(m_).determinant(); }

bool Matrix4::isFinite() const {
    return std::all_of(m_.begin(), m_.end(), [](double v) { return std::isfinite(v); });
}

double Matrix4::maxScaleOnAxis() const {
    const auto lengthSquared = [this](int column) {
        const double* c = &m_[column * 4];
        return c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    };
    // The translation column is ignored. For example, scaling(2, 3) gives sqrt(max(4, 9, 1)) = 3.
    return std::sqrt(std::max({lengthSquared(0), lengthSquared(1), lengthSquared(2)}));
}

Matrix4 Matrix4::inverted() const {
    const Cofactors c(m_);
    const double det = c.determinant();
    // Only an exactly zero determinant throws; a nearly singular matrix still inverts, with large
    // entries.
    if (det == 0.0) throw std::invalid_argument("Matrix cannot be inverted: determinant is 0");
    // One division, then each adjugate entry is multiplied by its reciprocal.
    const double inv = 1.0 / det;
    const auto& a = m_;
    Matrix4 r;
    r.m_[0] = (a[5] * c.b11 - a[6] * c.b10 + a[7] * c.b09) * inv;
    r.m_[1] = (-a[1] * c.b11 + a[2] * c.b10 - a[3] * c.b09) * inv;
    r.m_[2] = (a[13] * c.b05 - a[14] * c.b04 + a[15] * c.b03) * inv;
    r.m_[3] = (-a[9] * c.b05 + a[10] * c.b04 - a[11] * c.b03) * inv;
    r.m_[4] = (-a[4] * c.b11 + a[6] * c.b08 - a[7] * c.b07) * inv;
    r.m_[5] = (a[0] * c.b11 - a[2] * c.b08 + a[3] * c.b07) * inv;
    r.m_[6] = (-a[12] * c.b05 + a[14] * c.b02 - a[15] * c.b01) * inv;
    r.m_[7] = (a[8] * c.b05 - a[10] * c.b02 + a[11] * c.b01) * inv;
    r.m_[8] = (a[4] * c.b10 - a[5] * c.b08 + a[7] * c.b06) * inv;
    r.m_[9] = (-a[0] * c.b10 + a[1] * c.b08 - a[3] * c.b06) * inv;
    r.m_[10] = (a[12] * c.b04 - a[13] * c.b02 + a[15] * c.b00) * inv;
    r.m_[11] = (-a[8] * c.b04 + a[9] * c.b02 - a[11] * c.b00) * inv;
    r.m_[12] = (-a[4] * c.b09 + a[5] * c.b07 - a[6] * c.b06) * inv;
    r.m_[13] = (a[0] * c.b09 - a[1] * c.b07 + a[2] * c.b06) * inv;
    r.m_[14] = (-a[12] * c.b03 + a[13] * c.b01 - a[14] * c.b00) * inv;
    r.m_[15] = (a[8] * c.b03 - a[9] * c.b01 + a[10] * c.b00) * inv;
    return r;
}

QPointF Matrix4::transformPoint(QPointF point) const {
    const double x = point.x(), y = point.y();
    // With z = 0, column 2 never contributes; row 3 supplies w.
    const double rx = m_[0] * x + m_[4] * y + m_[12];
    const double ry = m_[1] * x + m_[5] * y + m_[13];
    const double rw = m_[3] * x + m_[7] * y + m_[15];
    // An affine matrix gives w exactly 1, so the division is skipped.
    if (rw == 1.0) return {rx, ry};
    return {rx / rw, ry / rw};
}

}  // namespace lv
