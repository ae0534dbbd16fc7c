// Station mode: link status, WPA and WEP association, connect, disconnect.
#include "wifi_api_internal.h"

#include <string.h>

// ---- signal conversion (shared with the scan decoder) --------------------

// Turns the driver's link quality into dBm values and 0-4 bars. Nothing is
// reported without range data, or while the values are on the driver's
// relative scale (no dBm flag and a level not above the relative maximum).
// The bars follow the signal alone: they are computed whenever the level is
// valid, also when the noise is marked invalid (real drivers report the
// level in dBm with the noise invalid).
void iw_abstract_stats(struct link_stats *plink, const iwqual *qual, const iwrange *range,
                       int has_range) {
    memset(plink, 0, sizeof *plink);
    if (has_range == 0) {
        return;
    }
    const bool dbm = (qual->updated & IW_QUAL_DBM) != 0;
    if (!dbm && qual->level == 0) {
        return;
    }
    if (!dbm && qual->level <= range->max_qual.level) {
        return;
    }
    const bool level_valid = (qual->updated & IW_QUAL_LEVEL_INVALID) == 0;
    if (level_valid) {
        plink->signal = static_cast<int>(qual->level) - 256;
    }
    if ((qual->updated & IW_QUAL_NOISE_INVALID) == 0) {
        plink->noise = static_cast<int>(qual->noise) - 256;
    }
    if (level_valid) {
        if (plink->signal >= -55) {
            plink->level = 4;
        } else if (plink->signal >= -70) {
            plink->level = 3;
        } else if (plink->signal >= -85) {
            plink->level = 2;
        } else {
            plink->level = 1;
        }
    }
}

// ---- disconnect -------------------------------------------------------------

int wifi_disconnect() {
    wpa_supplicant_stop();
    ifconfig_down();
    select_sleep(1, 0);
    return ifconfig_up();
}
