# A PostgreSQL cluster in a temporary folder, on a private port, for the server tests.
postgres_start() {
  local bindir
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -x "$bindir/initdb" ] || { echo "postgres: no server binaries" >&2; return 1; }
  # Below the ephemeral range: a port there may be the local end of a connection no probe sees.
  local dir="$PA_RUNTIME/pg" port=${PA_PG_PORT:-25432}
  # Another cluster (a developer's, another run) may hold the port: take the next free one.
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  mkdir -p "$dir"
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    # The server runs as postgres and must reach its folder inside the (private) runtime folder.
    chmod o+x "$PA_RUNTIME"
    chown postgres: "$dir"
    run_as=(runuser -u postgres --)
  fi
  "${run_as[@]}" "$bindir/initdb" -D "$dir/data" -U postgres -A trust >/dev/null || return 1
  "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/log" -w \
     -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" start >/dev/null || return 1
  export PA_PG_HOST=127.0.0.1 PA_PG_PORT=$port PA_PG_USER=postgres PA_PG_BINDIR=$bindir PA_PG_DIR=$dir
}
postgres_stop() {
  [ -n "${PA_PG_DIR:-}" ] && [ -d "$PA_PG_DIR/data" ] || return 0
  local run_as=()
  [ "$(id -u)" -eq 0 ] && run_as=(runuser -u postgres --)
  "${run_as[@]}" "$PA_PG_BINDIR/pg_ctl" -D "$PA_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
}
