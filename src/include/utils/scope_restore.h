/*
 * Scoped restores: put a variable back, or run a cleanup step, on every exit
 * from a scope. A raised error unwinds through destructors, so these replace
 * a recovery point whose only job was to undo a saved assignment.
 */
#pragma once

#include "utils/elog.h"

#include <type_traits>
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

/*
 * Sets a variable for a stretch of a frame and puts it back at end(), or,
 * when an error leaves the frame, at the recovery point that catches the
 * error (see QXRecoveryStep). It has no destructor, so an unwind crosses the
 * frame without stopping there: for the frames a caught error commonly
 * crosses. Every normal way out of the stretch must call end(). T is a
 * pointer or an integral type.
 */
template <typename T> class RestoreAtRecovery {
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T>, "stored in one word");

  public:
    RestoreAtRecovery(T &var, T value) : var_(var), saved_(var)
    {
        qx_push_recovery_step(&put_back, &var, to_word(saved_));
        var_ = value;
    }
    /* The stretch ends normally: the saved value goes back now. */
    void end()
    {
        qx_pop_recovery_step();
        var_ = saved_;
    }
    RestoreAtRecovery(const RestoreAtRecovery &) = delete;
    RestoreAtRecovery &operator=(const RestoreAtRecovery &) = delete;

  private:
    static uintptr_t to_word(T value)
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(value);
        else
            return static_cast<uintptr_t>(value);
    }
    static void put_back(void *target, uintptr_t saved)
    {
        if constexpr (std::is_pointer_v<T>)
            *static_cast<T *>(target) = reinterpret_cast<T>(saved);
        else
            *static_cast<T *>(target) = static_cast<T>(saved);
    }

    T &var_;
    T saved_;
};
