#include "app/capture/capture_records.h"

#include <gtest/gtest.h>

namespace {

using namespace lv;
using namespace lv::capture_records;

TEST(CaptureJournalRecords, EveryTypeWritesItsKeysInOrder) {
    TelemetryEvent nothing;
    nothing.raw = QStringLiteral("??");
    TelemetryEvent everything;
    everything.version = QStringLiteral("2.1.0");
    everything.mic = MicrophoneReading{440.0, 0.25};
    everything.dist = DistanceReading{12.0};
    everything.battery = BatteryReading{812, 67};
    everything.imu = ImuReading{true, false, true};
    TelemetryEvent batteryOnly;
    batteryOnly.battery = BatteryReading{0, 0};

    Inference verbose;
    verbose.frameId = 7;
    verbose.startT = 100;
    verbose.endT = 180;
    verbose.confidenceThreshold = 0.5;
    verbose.nmsIouThreshold = 0.45;
    verbose.timingStats = Json{{"inference_ms", "12"}};
    verbose.predictions = Json::array({prediction("cup", 0.75, 10.0, 20.0, 30.0, 40.0,
                                                  maskRef(7, 0, 3, 3, QStringLiteral("AB12"))),
                                       prediction("ball", 0.5, 1.5, 2.0, 3.0, 4.0)});
    verbose.preNmsCandidates = Json::array();
    verbose.preprocessingDecisions = Json{{"enhanced", false}};
    const Inference stopped{.frameId = 8, .startT = 200, .endT = 250, .error = QStringLiteral("capture_stopped")};

    struct Case {
        Json fields;
        const char* line;  // stamped at t = 42
    } cases[] = {
        {tx("M,1,2"), R"({"t":42,"type":"tx","data":"M,1,2"})"},
        {rx("V2.1.0"), R"({"t":42,"type":"rx","data":"V2.1.0"})"},
        {robotRxDecoded(nothing), R"({"t":42,"type":"robot_rx_decoded","firmware_version":null,"opaque":true})"},
        {robotRxDecoded(batteryOnly),
         R"({"t":42,"type":"robot_rx_decoded","firmware_version":null,"battery":{"raw_adc":0,"percent":0},"opaque":false})"},
        {robotRxDecoded(everything),
         R"({"t":42,"type":"robot_rx_decoded","firmware_version":"2.1.0","microphone":{"frequency":440.0,"volume":0.25},"distance":{"distance":12.0},"battery":{"raw_adc":812,"percent":67},"imu":{"tap":true,"motion":false,"tilt":true},"opaque":false})"},
        {robotOutput("M,1", QStringLiteral("M,1"), std::nullopt),
         R"({"t":42,"type":"robot_output","intended":"M,1","transmitted":"M,1","suppressed":false})"},
        {robotOutput("M,1", std::nullopt, QStringLiteral("disconnect_safety_latch")),
         R"({"t":42,"type":"robot_output","intended":"M,1","transmitted":null,"suppressed":true,"suppression_reason":"disconnect_safety_latch"})"},
        {state(RobotConnectionState::reconnecting), R"({"t":42,"type":"state","connection":"reconnecting"})"},
        {modeTransition("pause"), R"({"t":42,"type":"mode_transition","domain":"simulation","state":"pause"})"},
        {streamHealth("degraded"), R"({"t":42,"type":"stream_health","health":"degraded"})"},
        {safetyStop("emergency_pause"), R"({"t":42,"type":"safety_stop","reason":"emergency_pause"})"},
        {caughtError("bad frame", "at decode\nat read"),
         R"({"t":42,"type":"caught_error","error":"bad frame","stack":"at decode\nat read"})"},
        {mark("other", ""), R"({"t":42,"type":"mark","label":"other","note":""})"},
        {incidentTrigger(DebugIncidentTrigger::caughtException),
         R"({"t":42,"type":"incident_trigger","trigger":"caught_exception"})"},
        {incidentTrigger(DebugIncidentTrigger::robotDisconnect),
         R"({"t":42,"type":"incident_trigger","trigger":"robot_disconnect"})"},
        {visual(3, 50.0), R"({"t":42,"type":"visual","index":3,"value":50.0})"},
        {simFrameSummary({120, 7, 0, 3, 2, 400, 400}),
         R"({"t":42,"type":"sim_frame_summary","tick":120,"wave_head":7,"pin_1_neuron":0,"pin_2_neuron":3,"spike_count":2,"wave_1_samples":400,"wave_2_samples":400})"},
        {savedFrame(7, 3, QStringLiteral("ABCDEF")),
         R"({"t":42,"type":"frame","frame_id":7,"decision":"saved","reason":"sampling_admitted","file":"frames/f000007.jpg","seq":3,"jpeg_sha256":"abcdef"})"},
        {unsavedFrame(8, CaptureFrameDecision::inferredUnsaved, "sampling_interval"),
         R"({"t":42,"type":"frame","frame_id":8,"decision":"inferred_unsaved","reason":"sampling_interval"})"},
        {unsavedFrame(9, CaptureFrameDecision::skippedBusy, "inference_busy"),
         R"({"t":42,"type":"frame","frame_id":9,"decision":"skipped_busy","reason":"inference_busy"})"},
        {unsavedFrame(10, CaptureFrameDecision::decodeError, "invalid_jpeg"),
         R"({"t":42,"type":"frame","frame_id":10,"decision":"decode_error","reason":"invalid_jpeg"})"},
        {sizeLimitFrame(1000000),
         R"({"t":42,"type":"frame","frame_id":1000000,"decision":"dropped_sampling","reason":"session_size_limit"})"},
        {inference(verbose),
         R"({"t":42,"type":"inference","frame_id":7,"start_t":100,"end_t":180,"confidence_threshold":0.5,"nms_iou_threshold":0.45,"timing_stats":{"inference_ms":"12"},"predictions":[{"class":"cup","score":0.75,"box":{"x":10.0,"y":20.0,"w":30.0,"h":40.0},"mask_ref":{"file":"masks/f000007_p000.bin","encoding":"bitset_lsb_first","width":3,"height":3,"sha256":"ab12"}},{"class":"ball","score":0.5,"box":{"x":1.5,"y":2.0,"w":3.0,"h":4.0}}],"error":null,"pre_nms_candidates":[],"preprocessing_decisions":{"enhanced":false}})"},
        {inference(stopped),
         R"({"t":42,"type":"inference","frame_id":8,"start_t":200,"end_t":250,"confidence_threshold":null,"nms_iou_threshold":null,"timing_stats":{},"predictions":[],"error":"capture_stopped"})"},
        {detect({7, "cup", "red", 0, 10.0, 20.0, 0.75, 30.0, 40.0, true}),
         R"({"t":42,"type":"detect","frame_id":7,"label":"cup","color":"red","slot":0,"x":10.0,"y":20.0,"score":0.75,"w":30.0,"h":40.0,"accepted":true})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capture_format::encodeLine(stampRecord(42, c.fields)), QByteArray(c.line) + '\n') << c.line;
}

TEST(CaptureJournalRecords, StampPutsTimeFirstAndReplacesAnEarlierOne) {
    const Json fields{{"type", "mark"}, {"t", 1}, {"label", "x"}, {"note", "y"}};
    EXPECT_EQ(stampRecord(9, fields).dump(), R"({"t":9,"type":"mark","label":"x","note":"y"})");
}

}  // namespace
