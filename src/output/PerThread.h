#pragma once

#include <pthread.h>

#include <memory>
#include <new>
#include <system_error>

namespace zxpix {

// One T per thread, made on first use and deleted when its thread ends. A thread_local object
// with a destructor cannot be used where memory may run out: when glibc cannot note the
// destructor of a thread's first use it aborts the process. Here that failure is a bad_alloc,
// which fails the file at hand. Keep one as a function's static: the key is never deleted.
template <typename T>
class PerThread {
 public:
  PerThread() {
    const int error = ::pthread_key_create(&key_, [](void* p) { delete static_cast<T*>(p); });
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_key_create");
  }
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;

  T& Get() {
    if (void* p = ::pthread_getspecific(key_)) return *static_cast<T*>(p);
    auto made = std::make_unique<T>();
    if (::pthread_setspecific(key_, made.get()) != 0) throw std::bad_alloc();
    return *made.release();
  }

 private:
  ::pthread_key_t key_;
};

}  // namespace zxpix
