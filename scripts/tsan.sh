#!/usr/bin/env bash
# tsan.sh: builds the tests whose code runs on more than one thread with ThreadSanitizer into
# build-tsan/ (TSAN_BUILD_DIR chooses another folder) and runs them once. Any report, in a test or
# in a program a test starts, fails the script; the reports are kept in build-tsan/tsan-reports/.
# Run by hand, not by scripts/test.sh: the cold build takes half an hour on two cores.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TSAN_BUILD_DIR:-$here/build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)

tests=(
  log_cvlogger                     # lines are queued by callers and written by the logger's writer thread
  log_cvloggerfiles                # the writer thread writes, rotates and prunes log files while callers log
  log_diagnosticarchive            # an archive pauses the writer thread and holds the log while it zips
  log_ui_supportpage               # the support page makes its archive on a worker thread and is told the end
  notify_diagnosticarchivesources  # the archive thread waits for the pending reminders of the completion queue
  records_apid                     # the device identity half is computed on the global pool, waiters queue up
  records_nsspublication           # publications to the browsers' NSS database run on a single worker
  platform_activedirectory         # the directory domain is looked up on the global pool
  platform_userdefaults            # settings are read and written from several threads at once
  notify_usernotificationcenter    # the notification centre answers on its completion queue
  notify_cvlocalnotification       # lost reminders are planned again on the global pool
  notify_notificationdelivery      # reminders are delivered while the pool and the completion queue run
  shell_cvappdelegate              # the launch starts the reminder refresh on the pool
  helperclient_cvhelper            # the helper's answers arrive on a pool thread and are handed over
  helperclient_xpchelperbackend    # the broker backend hands answers to the main thread
  shared_helperconnection          # connections give their sockets to the descriptor closer thread
  helpertool_helperconnections     # the helper closes many connections through the closer thread
  xpcservice_xpcservice            # the broker relays between its client and the helper, closing sockets
  enroll_scepclient                # two key searches race on threads of their own during enrollment
  workflows_startusingprocedure    # the start-using procedure waits for work on the global pool
  shell_ui_startapply              # a renewal announcement from another thread is carried to the main thread
  shell_ui_certificatelist         # the helper answers a removal from a thread of its own
  workflows_ui_enrollmentwizard    # a whole enrollment: key searches, helper answers and cross-thread screens
)

# Debug keeps the assertions; -O1 keeps the programs fast enough for the tests' bounded waits.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCORVANE_TSAN=ON -DCORVANE_WERROR=ON -DCORVANE_BUILD_BENCHMARKS=OFF >/dev/null
# The enrollment screens enroll against the test server, which no test target depends on.
cmake --build "$build" --parallel "$jobs" --target "${tests[@]}" corvane-testserver

# Reports go to files as well, so that one from a program a test starts (the helper, the broker)
# fails the run even when that test does not look at the program's output.
reports=$build/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# Helper tests run parts of themselves as an ordinary user, whose reports must land here as well.
chmod 1777 "$reports"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp:log_path=$reports/report"
pattern="^($(IFS='|'; echo "${tests[*]}"))\$"
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -R "$pattern" || status=$?
if compgen -G "$reports/report.*" >/dev/null; then
  cat "$reports"/report.*
  echo "ThreadSanitizer reported the races above; the reports are in $reports" >&2
  exit 1
fi
exit "$status"
