/* A library for the load-count tests: one exported function, nothing else, and no
   dependency that would keep it in the process after its last handle is gone. */
int vq_probe_answer(void) { return 42; }
