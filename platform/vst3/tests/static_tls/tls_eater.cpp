// A library as hosts load many of: a little initial-exec TLS, which the loader takes from the
// static reserve it keeps for libraries opened later.
thread_local long eaten __attribute__((tls_model("initial-exec"))) = 0;

extern "C" __attribute__((visibility("default"))) long* tls_eater_touch() { return &eaten; }
