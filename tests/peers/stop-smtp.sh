# Run by run-with-peers.sh at the end: stops the SMTPS test server and removes its folder.
if [ -n "${STAVORA_TEST_SMTP_DIR:-}" ] && [ -d "$STAVORA_TEST_SMTP_DIR" ]; then
  if [ -f "$STAVORA_TEST_SMTP_DIR/pid" ]; then
    kill "$(cat "$STAVORA_TEST_SMTP_DIR/pid")" 2>/dev/null || true
  fi
  rm -rf "$STAVORA_TEST_SMTP_DIR"
fi
