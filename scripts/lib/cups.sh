# A private CUPS daemon in a temporary folder, on a private port, with one raw label queue whose
# device is a socket to the equipment simulator's printer listener (a file: raw queue drops the
# data in CUPS 2.4). The listener itself is started by the tests that print through CUPS.
#
# Exports CUPS_SERVER (host:port, read by libcups), PA_CUPS_QUEUE (the raw queue, also the
# default destination), PA_CUPS_PRINTER_PORT (where the queue's device connects) and
# PA_CUPS_REJECTING_QUEUE (a queue that refuses jobs).
cups_running() {
  LC_ALL=C lpstat -h "127.0.0.1:$1" -r 2>/dev/null | grep -q 'scheduler is running'
}

cups_start() {
  local cupsd
  cupsd=$(command -v cupsd || true)
  [ -n "$cupsd" ] || [ ! -x /usr/sbin/cupsd ] || cupsd=/usr/sbin/cupsd
  [ -n "$cupsd" ] || { echo "cups: no cupsd" >&2; return 1; }
  command -v lpadmin >/dev/null 2>&1 || [ -x /usr/sbin/lpadmin ] || { echo "cups: no lpadmin" >&2; return 1; }
  local lpadmin
  lpadmin=$(command -v lpadmin || echo /usr/sbin/lpadmin)
  [ -n "${PA_RUNTIME:-}" ] || { echo "cups: PA_RUNTIME is not set" >&2; return 1; }

  local dir="$PA_RUNTIME/cups" port=${PA_CUPS_PORT:-56631} printer_port=${PA_CUPS_PRINTER_PORT:-59101}
  local queue=${PA_CUPS_QUEUE:-Generic_Label_Raw}
  mkdir -p "$dir"/{spool,spool/tmp,cache,state,log,run,ppd,ssl}

  local user group
  if [ "$(id -u)" -eq 0 ]; then
    # The daemon drops to lp for backends; they must reach the spool folder.
    user=lp
    group=lp
    chmod o+x "$PA_RUNTIME"
    chmod 755 "$dir"
  else
    user=$(id -un)
    group=$(id -gn)
  fi

  cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User $user
Group $group
SystemGroup root
Sandboxing Relaxed
EOF
  cat >"$dir/cupsd.conf" <<EOF
LogLevel warn
Listen 127.0.0.1:$port
Listen $dir/run/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
JobRetryInterval 1
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
EOF
  # In the foreground, so that its process id is ours to stop.
  "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/run/cupsd.pid"

  local i
  for i in $(seq 1 50); do
    cups_running "$port" && break
    sleep 0.2
  done
  cups_running "$port" || {
    echo "cups: not answering on $port" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null
    PA_CUPS_DIR=$dir cups_stop
    return 1
  }

  # A daemon whose queues could not be set up is stopped, not left running without its pid known.
  cups_queues "$lpadmin" "$port" "$queue" "$printer_port" || {
    PA_CUPS_DIR=$dir cups_stop
    return 1
  }
  export CUPS_SERVER="127.0.0.1:$port" PA_CUPS_QUEUE="$queue" PA_CUPS_PRINTER_PORT="$printer_port" PA_CUPS_DIR="$dir"
  export PA_CUPS_REJECTING_QUEUE=PA_Rejecting_Queue
}

# No model: a raw queue, the bytes reach the device unchanged; it is also the default destination.
cups_queues() {
  local lpadmin=$1 port=$2 queue=$3 printer_port=$4
  "$lpadmin" -h "127.0.0.1:$port" -p "$queue" -v "socket://127.0.0.1:$printer_port" -E \
    -o printer-error-policy=retry-current-job || { echo "cups: could not add $queue" >&2; return 1; }
  "$lpadmin" -h "127.0.0.1:$port" -d "$queue" || return 1
  # A queue that refuses new jobs, for the failure paths of queuing.
  "$lpadmin" -h "127.0.0.1:$port" -p PA_Rejecting_Queue -v "socket://127.0.0.1:$printer_port" -E || return 1
  LC_ALL=C "$(command -v cupsreject || echo /usr/sbin/cupsreject)" -h "127.0.0.1:$port" PA_Rejecting_Queue
}

cups_stop() {
  [ -n "${PA_CUPS_DIR:-}" ] && [ -f "$PA_CUPS_DIR/run/cupsd.pid" ] || return 0
  local pid
  pid=$(cat "$PA_CUPS_DIR/run/cupsd.pid")
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 25); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.2
  done
  kill -9 "$pid" 2>/dev/null || true
}
