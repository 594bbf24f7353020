/*
 * Scoped restores: put a variable back, or run a cleanup step, on every exit
 * from a scope. A raised error unwinds through destructors, so these replace
 * a recovery point whose only job was to undo a saved assignment.
 */
#pragma once

#include <utility>

/* Saves a variable's value now and writes it back when the scope ends. */
template <typename T> class RestoreOnExit {
  public:
    explicit RestoreOnExit(T &var) : var_(var), saved_(var) {}
    /* Saves the current value, then sets the variable for the scope. */
    RestoreOnExit(T &var, T value) : var_(var), saved_(var) { var_ = std::move(value); }
    ~RestoreOnExit() { var_ = saved_; }
    RestoreOnExit(const RestoreOnExit &) = delete;
    RestoreOnExit &operator=(const RestoreOnExit &) = delete;

    const T &saved() const { return saved_; }

  private:
    T &var_;
    T saved_;
};

/* Runs a cleanup step when the scope ends, however it ends. */
template <typename F> class OnExit {
  public:
    explicit OnExit(F step) : step_(std::move(step)) {}
    ~OnExit() { step_(); }
    OnExit(const OnExit &) = delete;
    OnExit &operator=(const OnExit &) = delete;

  private:
    F step_;
};
