# What the benchmark scripts share; sourced, not run. A benchmark builds the service,
# starts a throwaway MariaDB server with the demo database and the service on a free port
# against it, measures with wrk on loopback (every request on a new connection), and
# cleans up on exit. KESTRIX_BUILD names the build folder (default: build).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/lib/build.sh"
build=${KESTRIX_BUILD:-$root/build}
work=$(mktemp -d)
# The MariaDB server's folder stands apart from the work folder: started by root, the server
# runs as 'mysql', takes its folder over and must reach it, which root's 0700 work folder
# would not let it.
mariadb=$(mktemp -d)
server_pid=
socket="$mariadb/mysqld.sock"

nginx_pid=
bench_cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null; fi
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null; fi
  "$root/scripts/mariadb-stop" "$mariadb" >/dev/null 2>&1 || true
  rm -rf "$work" "$mariadb"
}
trap bench_cleanup EXIT

# bench_build [target ...]: the service and any further targets, in Release.
bench_build() {
  kestrix_configure "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kestrix-server "$@" >/dev/null
}

# bench_database NAME: a MariaDB server with the demo data in database NAME.
bench_database() {
  "$root/scripts/mariadb-start" "$mariadb" >/dev/null
  "$root/scripts/demo-db" "$socket" "$1" >/dev/null
}

# bench_sql DATABASE [client options]: the mariadb client as the service's user.
bench_sql() {
  local database=$1
  shift
  mariadb --no-defaults --protocol=socket --socket="$socket" --user=kestrix --password=kestrix \
    --default-character-set=utf8mb4 "$@" "$database"
}

bench_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# bench_wait_port PORT: until something listens there (5 s at most).
bench_wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

# bench_server PROGRAM DATA_FOLDER DATABASE [tcp]: the service for the client "Demo" on a
# free port (in $port), its database DATABASE, its data folder DATA_FOLDER; it reaches the
# database over the unix socket, or with "tcp" over the loopback port.
bench_server() {
  local program=$1 data=$2 database=$3 host=$socket remote_port=
  if [ "${4:-}" = tcp ]; then
    host=127.0.0.1
    remote_port="\"remotePort\"=dword:$(printf '%08x' "$(cat "$mariadb/port")")"
  fi
  port=$(bench_free_port)
  sed -e "s|@DEMO_DATA@|$data|" -e "s|\"@DEMO_SOCKET@\"|\"$host\"\\n$remote_port|" \
    -e "s|\"remoteDatabase\"=\"demo\"|\"remoteDatabase\"=\"$database\"|" \
    -e "s|dword:00001f99|dword:$(printf '%08x' "$port")|" \
    "$root/demo/registry.reg" >"$work/registry.reg"
  mkdir -p "$work/temp"
  KESTRIX_REGISTRY="$work/registry.reg" TEMP="$work/temp" "$program" >/dev/null &
  server_pid=$!
  bench_wait_port "$port"
}

# bench_nginx FOLDER: nginx serving the files of FOLDER on a free port (in $nginx_port),
# every answer on a connection of its own; stopped on exit.
bench_nginx() {
  local folder=$1
  nginx_port=$(bench_free_port)
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  types { application/json clientlist; }
  server { listen 127.0.0.1:$nginx_port; root $folder; }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  bench_wait_port "$nginx_port"
}

# bench_rate SECONDS CONNECTIONS URL [LUA_SCRIPT]: requests per second.
bench_rate() {
  local seconds=$1 connections=$2 url=$3 script=()
  [ -n "${4:-}" ] && script=(-s "$4")
  local threads=$((connections < 4 ? connections : 4))
  wrk -t"$threads" -c"$connections" -d"${seconds}s" -H "Connection: close" "${script[@]}" "$url" |
    awk '/Requests\/sec/ {print $2}'
}

# bench_options_script: a wrk script that sends OPTIONS.
bench_options_script() {
  echo 'wrk.method = "OPTIONS"' >"$work/options.lua"
  echo "$work/options.lua"
}

ratio() { awk "BEGIN {printf \"%.3f\", $1 / $2}"; }
