# Sourced by run-with-peers.sh: starts the SMTPS test server (smtps_server.py) on a loopback
# port with a certificate from a CA made in a temporary folder, and exports for the tests
# STAVORA_TEST_SMTP_HOST, _PORT, _CA_FILE, _USER, _PASSWORD and _SPOOL (its received mail).
# The password is drawn for this run only and never printed.

stavora_start_smtp() {
  local dir line attempt
  dir=$(mktemp -d "${TMPDIR:-/tmp}/stavora-smtp-XXXXXX")
  export STAVORA_TEST_SMTP_DIR="$dir"
  export STAVORA_TEST_SMTP_USER="mailer@stavora.test"
  STAVORA_TEST_SMTP_PASSWORD="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  export STAVORA_TEST_SMTP_PASSWORD
  mkfifo "$dir/ready"
  /usr/bin/python3 "$here/smtps_server.py" --dir "$dir" --spool "$dir/spool" \
    --user "$STAVORA_TEST_SMTP_USER" >"$dir/ready" 2>"$dir/server.log" &
  echo $! >"$dir/pid"
  line=""
  read -r -t 20 line <"$dir/ready" || true
  case "$line" in
    "SMTPS ready on "*)
      local addr=${line#SMTPS ready on }
      addr=${addr%% *}
      export STAVORA_TEST_SMTP_HOST="localhost"
      export STAVORA_TEST_SMTP_PORT="${addr##*:}"
      export STAVORA_TEST_SMTP_CA_FILE="${line##* ca=}"
      export STAVORA_TEST_SMTP_SPOOL="$dir/spool"
      echo "SMTPS test server on 127.0.0.1:$STAVORA_TEST_SMTP_PORT"
      ;;
    *)
      echo "note: the SMTPS test server did not start; the mail tests start their own"
      tail -n 20 "$dir/server.log" 2>/dev/null || true
      unset STAVORA_TEST_SMTP_PASSWORD STAVORA_TEST_SMTP_USER
      ;;
  esac
}
stavora_start_smtp
