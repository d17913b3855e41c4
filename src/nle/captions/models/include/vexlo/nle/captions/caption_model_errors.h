#pragma once
// The caption family's codes. The messages stay the family's own texts; a
// failure of the model store underneath keeps the store's code
// (vexlo/models/model_errors.h), and an update-safety refusal is its
// "CAPTION_MODEL_" code alone.

namespace vexlo::nle::captions {

inline constexpr const char* kCaptionModelUnknown = "CAPTION_MODEL_UNKNOWN";  // "Unknown caption model"
inline constexpr const char* kCaptionModelDir = "CAPTION_MODEL_DIR";          // the model folder cannot be named
inline constexpr const char* kCaptionModelList = "CAPTION_MODEL_LIST";
inline constexpr const char* kCaptionModelReserve = "CAPTION_MODEL_RESERVE";
inline constexpr const char* kCaptionModelRelease = "CAPTION_MODEL_RELEASE";
inline constexpr const char* kCaptionModelRecovery = "CAPTION_MODEL_RECOVERY";  // a legacy copy not brought over
inline constexpr const char* kCaptionModelMarker = "CAPTION_MODEL_MARKER";      // the import marker not written
// "NLE export admission: " + the refusal's name.
inline constexpr const char* kNleExportAdmission = "NLE_EXPORT_ADMISSION";

}  // namespace vexlo::nle::captions
