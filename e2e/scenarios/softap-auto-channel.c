/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Automatic channel: with peer APs on channels 1, 6 and 11, channel 0 makes
 * the library scan and choose the least used channel, 2 (the lowest of the
 * free ones), which it takes when the scan of the kernel's own results (iw)
 * agrees; the access point then comes up there. */
#include "softap.h"

int main(void)
{
    T_WIFI_INFO ap;
    char out[16384];
    int count[14] = {0}, expected = 1, ch, i;
    const char *p;
    long mark;

    e2e_begin("softap-auto-channel");
    e2e_init_library();
    mark = e2e_output_mark();
    softap_fill(&ap, "e2e-auto", "softap-passphrase-1", 0);
    e2e_note("softap_set_channel(0) chose %d", ap.channel);
    CHECK(strstr(e2e_output_since(mark), "Scanning the better channel...") != NULL, "no scanning line");

    /* The oracle: the channels iw finds occupied, from the same scan cache. */
    REQUIRE(e2e_sh(out, sizeof out, "iw dev wlan0 scan dump | sed -n 's/^\\tfreq: //p'") == 0, "iw scan dump failed");
    for (p = out; *p; p = strchr(p, '\n') ? strchr(p, '\n') + 1 : p + strlen(p)) {
        int mhz = atoi(p);
        ch = (mhz - 2407) / 5;
        if (mhz >= 2412 && mhz <= 2472 && ch >= 1 && ch <= 13)
            count[ch]++;
    }
    for (ch = 2; ch <= 13; ch++)
        if (count[ch] < count[expected])
            expected = ch;
    for (i = 1; i <= 13; i++)
        if (count[i])
            e2e_note("iw: %d access point(s) on channel %d", count[i], i);
    CHECK(count[1] && count[6] && count[11], "iw does not see the peers on 1, 6 and 11");
    CHECK(expected == 2, "with peers on 1, 6 and 11 the least used channel should be 2, iw says %d", expected);
    CHECK(ap.channel == expected, "the library chose channel %d, the least used is %d", ap.channel, expected);

    softap_bring_up(&ap, 0);
    peer_join("e2e-auto", "softap-passphrase-1");
    return e2e_end();
}
