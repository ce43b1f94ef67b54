# Shell helpers for reaching a running host's bus (sourced, not run): scripts/run.sh
# and the tests that drive the host program use them.

# kz_broker_port LOG PID: the broker port the host's output in LOG names once it is
# running; nothing when PID ends first or no port shows within a minute.
kz_broker_port() {
  local port="" _
  for _ in $(seq 600); do
    port=$(sed -n 's/.*broker on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" | head -1)
    [ -n "$port" ] && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  printf '%s' "$port"
}

# kz_bus_client_options FOLDER PORT USER PASSWORD: option files for mosquitto_sub and
# mosquitto_pub in FOLDER (their XDG_CONFIG_HOME), readable by this user only: a password
# on their command line would show in the process list.
kz_bus_client_options() {
  local client
  for client in mosquitto_sub mosquitto_pub; do
    (umask 077 && printf -- '-h 127.0.0.1\n-p %s\n-u %s\n-P %s\n' "$2" "$3" "$4" > "$1/$client")
  done
}
