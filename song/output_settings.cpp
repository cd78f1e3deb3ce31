#include "song/output_settings.h"

#include <cmath>
#include <numbers>

namespace {

// Where a layout puts voices A, B and C: 0 left, 1 centre, 2 right.
constexpr int32_t kPlaces[8][3] = {
    {1, 1, 1},  // auto: resolved before use
    {1, 1, 1},  // mono: not used
    {0, 1, 2},  // ABC
    {0, 2, 1},  // ACB
    {1, 0, 2},  // BAC
    {2, 0, 1},  // BCA
    {1, 2, 0},  // CAB
    {2, 1, 0},  // CBA
};

}  // namespace

void applyOutput(const OutputSettings& s, int32_t songLayout, int32_t songModel, Ym2149Chip& chip) {
    const int32_t model = s.chipModel != CHIP_AUTO ? s.chipModel
                          : songModel != CHIP_AUTO ? songModel
                                                   : CHIP_YM2149;
    chip.setModel(model == CHIP_AY8910 ? ChipModel::ay8910 : ChipModel::ym2149);
    chip.setVoiceMask(s.voiceMask);
    const int32_t layout = s.layout != STEREO_AUTO     ? s.layout
                           : songLayout != STEREO_AUTO ? songLayout
                                                       : STEREO_MONO;
    if (s.channels == 1 || layout == STEREO_MONO) {
        chip.setChannels(s.channels, nullptr, nullptr);
        return;
    }
    // The left voice at p = (100 - s) / 200, the centre one at 0.5, the
    // right one at (100 + s) / 200; gains round(256 cos(p pi / 2)) and
    // round(256 sin(p pi / 2)), halves away from zero.
    const double positions[3] = {(100.0 - s.separation) / 200.0, 0.5,
                                 (100.0 + s.separation) / 200.0};
    int32_t left[3], right[3];
    for (int v = 0; v < 3; ++v) {
        const double p = positions[kPlaces[layout][v]];
        left[v] = static_cast<int32_t>(std::lround(256.0 * std::cos(p * std::numbers::pi / 2)));
        right[v] = static_cast<int32_t>(std::lround(256.0 * std::sin(p * std::numbers::pi / 2)));
    }
    chip.setChannels(2, left, right);
}
