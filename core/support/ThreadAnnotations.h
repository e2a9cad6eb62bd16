// Clang's thread-safety attributes, so that `-Wthread-safety` proves at
// compile time that guarded state is only touched with its mutex held
// (scripts/check-thread-safety builds with them). Other compilers see
// nothing.
#pragma once

#if defined(__clang__)
#define STOWLET_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define STOWLET_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (Mutex), or an object that holds one for its scope.
#define CAPABILITY(x) STOWLET_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY STOWLET_THREAD_ANNOTATION(scoped_lockable)

// A member read or written only with the mutex held; for a pointer, what it
// points to.
#define GUARDED_BY(x) STOWLET_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) STOWLET_THREAD_ANNOTATION(pt_guarded_by(x))

// A function called with the mutex held, or not held.
#define REQUIRES(...) STOWLET_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) STOWLET_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// A function that takes or gives up the mutex.
#define ACQUIRE(...) STOWLET_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) STOWLET_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

// A function after which the mutex is known held: it checks that it is.
#define ASSERT_CAPABILITY(x) STOWLET_THREAD_ANNOTATION(assert_capability(x))

// A function that returns the mutex itself.
#define RETURN_CAPABILITY(x) STOWLET_THREAD_ANNOTATION(lock_returned(x))

// A function the analysis leaves alone; each use says why it is safe.
#define NO_THREAD_SAFETY_ANALYSIS STOWLET_THREAD_ANNOTATION(no_thread_safety_analysis)
