# The update host of the demonstrations (scripts/demo.sh, scripts/demo-windows.sh),
# sourced by them: the plug-in published with the development keys and
# served by nginx on 127.0.0.1.
#
#   publish_plugin "$publisher" "$plugin" 150 8642 "$work/www/plugin"
#   serve_folder "$work" 8642      # $work/www; log in $work/nginx/access.log
#   ...
#   stop_server
#   requests 'url.cert'            # how many requests named it

nginx_pid=""

# The version file, the package, the plain signed file and a url.cert that
# trusts the host: the update host is no built-in trusted host, so its
# folder's url.cert, signed with the development url.cert key, makes it one.
publish_plugin() {
  local publisher="$1" plugin="$2" version="$3" port="$4" www="$5"
  local keys
  keys="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/keys/dev"
  mkdir -p "$www"
  "$publisher" ver "$version" "$www/npvtxact.dll.ver"
  "$publisher" pack --key "$keys/package-signing.key.pem" "$plugin" "$www/npvtxact.dll.zs"
  "$publisher" sign --key "$keys/package-signing.key.pem" "$plugin" "$www/npvtxact.dll.sig"
  "$publisher" cert --key "$keys/urlcert-signing.key.pem" ".0.0.1:$port" "$www/url.cert"
  ls -l "$www" | sed 1d | awk '{print "   " $5 "\t" $9}'
}

# nginx in the foreground of a background job, serving $1/www, until
# stop_server; returns once the port answers (at most 5 s).
serve_folder() {
  local work="$1" port="$2"
  mkdir -p "$work/nginx/temp"
  local user_line=""
  [ "$(id -u)" -ne 0 ] || user_line="user root root;"
  cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
  local nginx_bin
  nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
  "$nginx_bin" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" \
    -g "daemon off; pid $work/nginx/nginx.pid;" &
  nginx_pid=$!
  served_log="$work/nginx/access.log"
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
}

stop_server() {
  [ -n "$nginx_pid" ] || return 0
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

requests() { grep -c "$1" "$served_log" || true; }
