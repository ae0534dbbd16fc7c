/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Stand-in for hostapd in the tests: records its arguments (and copies the
 * configuration it was given when STANDIN_HOSTAPD_CONF_COPY names a file),
 * then stays in the foreground until SIGTERM, as "hostapd FILE" does.
 * With STANDIN_HOSTAPD_IGNORE_TERM set it carries on after SIGTERM (an access
 * point daemon that cannot be stopped) until it is killed.
 * With STANDIN_HOSTAPD_FAIL set it records its arguments, prints the lines of
 * a hostapd that cannot set up the interface and exits with status 1 at once
 * (a channel the regulatory domain forbids): it never comes up.
 * With STANDIN_HOSTAPD_NO_SAE set it is a hostapd built without SAE: a
 * wpa_key_mgmt line naming SAE is refused as the real one refuses a word it
 * does not know (its lines on standard output, exit status 1).
 *
 * STANDIN_HOSTAPD_MODE (standin_record.h): fail (as STANDIN_HOSTAPD_FAIL),
 * silent (records its arguments and stays without coming up), flood (then
 * as usual), ignoreterm (as STANDIN_HOSTAPD_IGNORE_TERM), closeout (closes
 * its output, then as usual).
 *
 * With a ctrl_interface line in its configuration it has a control socket
 * (hostapd_ctrl.h): the stations, their events and its output while it
 * runs, played from STANDIN_HOSTAPD_SCRIPT.
 *
 * The simulated driver takes a hostapd as up (access point mode, IFF_RUNNING)
 * once it catches SIGTERM, which this one does once it has recorded its
 * arguments and copied the configuration. */
#include "hostapd_ctrl.h"
#include "standin_record.h"

#include <signal.h>

int main(int argc, char **argv) {
    standin_init(argv);

    const char *mode = "STANDIN_HOSTAPD_MODE";
    if (standin_mode_is(mode, "silent")) {
        standin_record_args("STANDIN_HOSTAPD_ARGS", "/tmp/standin-hostapd.args", argc, argv);
        standin_stay();
    }
    if (standin_mode_is(mode, "flood")) {
        standin_flood();
    }
    if (standin_mode_is(mode, "closeout")) {
        standin_close_output();
    }
    if (standin_mode_is(mode, "ignoreterm")) {
        setenv("STANDIN_HOSTAPD_IGNORE_TERM", "1", 1);
    }
    if (standin_flag("STANDIN_HOSTAPD_FAIL") || standin_mode_is(mode, "fail")) {
        standin_record_args("STANDIN_HOSTAPD_ARGS", "/tmp/standin-hostapd.args", argc, argv);
        printf("Frequency 2472 (primary) not allowed for AP mode, flags: 0x3 NO-IR\n"
               "Could not select hw_mode and channel. (-3)\n"
               "Unable to setup interface.\n");
        return 1;
    }

    if (argc > 1) {
        standin_copy_conf("STANDIN_HOSTAPD_CONF_COPY", argv[argc - 1]);
    }
    char key_mgmt[256];
    int line = argc > 1 && standin_flag("STANDIN_HOSTAPD_NO_SAE")
                   ? standin_sae_line(argv[argc - 1], "wpa_key_mgmt", key_mgmt, sizeof key_mgmt)
                   : 0;
    if (line != 0) {
        standin_record_args("STANDIN_HOSTAPD_ARGS", "/tmp/standin-hostapd.args", argc, argv);
        printf("Line %d: invalid key_mgmt 'SAE'\n"
               "1 errors found in configuration file '%s'\n"
               "Failed to set up interface with %s\n"
               "Failed to initialize interface\n",
               line, argv[argc - 1], argv[argc - 1]);
        return 1;
    }
    /* The control socket exists before it is up, as with the real one. */
    char dir[256], ifname[64] = "";
    int ctrl = -1;
    if (argc > 1 && hctrl_read_conf(argv[argc - 1], dir, sizeof dir, ifname, sizeof ifname)) {
        hctrl_read_script();
        ctrl = hctrl_open(dir, ifname);
    }
    /* Recorded after the copy: a test that sees the line sees the copy too. */
    standin_record_args("STANDIN_HOSTAPD_ARGS", "/tmp/standin-hostapd.args", argc, argv);
    /* Up from here on (the handler is what the simulated driver looks for):
     * once softap_start has seen it up, the records above are complete. */
    standin_catch_term("STANDIN_HOSTAPD_IGNORE_TERM");
    standin_event("start");
    alarm(300); /* never outlive a test run */
    if (ctrl >= 0) {
        hctrl_run(ctrl);
    } else {
        standin_wait_term();
    }
    return 0;
}
