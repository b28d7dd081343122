# Sourced: writes the balancer's configuration, as a deployment would run it, for the bench
# (multi.sh) and the chaos test.
#   write_haproxy_config FILE LISTEN_PORT INSTANCE_PORT...
# The instances learn each client from X-Forwarded-For (option forwardfor), so they must be
# started with --trusted-proxy for the balancer's address (here 127.0.0.1). An instance is
# taken out while GET /healthz answers anything but 200: 503 when its database does not
# answer within 500 ms or no hashing worker has been free for 2 s.
write_haproxy_config() {
  local file=$1 port=$2 i=0
  shift 2
  {
    echo "global"
    echo "  maxconn 4096"
    echo "defaults"
    echo "  mode http"
    echo "  timeout connect 5s"
    echo "  timeout client 60s"
    echo "  timeout server 60s"
    echo "  retries 3"
    echo "  option redispatch"
    echo "  option forwardfor"
    echo "frontend accounts"
    echo "  bind 127.0.0.1:$port"
    echo "  default_backend instances"
    echo "backend instances"
    echo "  balance leastconn"
    echo "  option httpchk GET /healthz"
    echo "  http-check expect status 200"
    for p in "$@"; do
      echo "  server i$i 127.0.0.1:$p check inter 1s fall 2 rise 1 maxconn 512"
      i=$((i + 1))
    done
  } >"$file"
}
