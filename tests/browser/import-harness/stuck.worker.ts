// A worker that takes its message and never answers: a hostile import in a loop.
self.addEventListener("message", () => {
  for (;;) {
    // spins until the thread is terminated
  }
});
