// TryFinally: runs `body`, then `finally` whether or not body raised. When body raised, an
// error from `finally` is dropped so that the body's error is the one that passes on.
#pragma once

template <class Body, class Finally>
void TryFinally(Body&& body, Finally&& finally) {
  try {
    body();
  } catch (...) {
    try {
      finally();
    } catch (...) {
    }
    throw;
  }
  finally();
}
