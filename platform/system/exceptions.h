// Exception classes of the platform and the engine.
//
// Every error is an exception carrying a fixed English message. The hierarchy:
//   Exception                      base; also "file not found" and "cannot assign"
//     EDatabaseError               data-access framework errors
//       EDbfError                  the table engine's own errors
//     EDbfFile                     field errors of key expressions
//     EParserException             expression compile and evaluation errors
//     EFOpenError                  a file stream could not be opened (sharing conflict, rights)
//       EFileInUse                 another open of the file denies this one (sharing conflict)
//     EStreamError                 a read, write or resize of a stream failed
//     EConvertError                a text could not be converted (number, code page)
//     EAssertionFailed             a broken internal invariant ("Assertion failure")
//     EOverflow                    floating-point overflow in an evaluation
//     EAbstractError               an operation without body in a base class was called
//     EAbort                       the silent exception: ends an operation without a message
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  const std::string& message() const noexcept { return Message; }

 private:
  std::string Message;
};

#define UPTALLY_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                  \
   public:                                    \
    using Base::Base;                         \
  }

UPTALLY_DECLARE_EXCEPTION(EDatabaseError, Exception);
UPTALLY_DECLARE_EXCEPTION(EDbfError, EDatabaseError);
UPTALLY_DECLARE_EXCEPTION(EDbfFile, Exception);
UPTALLY_DECLARE_EXCEPTION(EParserException, Exception);
UPTALLY_DECLARE_EXCEPTION(EFOpenError, Exception);
UPTALLY_DECLARE_EXCEPTION(EFileInUse, EFOpenError);
UPTALLY_DECLARE_EXCEPTION(EStreamError, Exception);
UPTALLY_DECLARE_EXCEPTION(EConvertError, Exception);
UPTALLY_DECLARE_EXCEPTION(EAssertionFailed, Exception);
UPTALLY_DECLARE_EXCEPTION(EOverflow, Exception);
UPTALLY_DECLARE_EXCEPTION(EAbstractError, Exception);
UPTALLY_DECLARE_EXCEPTION(EAbort, Exception);

#undef UPTALLY_DECLARE_EXCEPTION

// The single place that reports a broken internal invariant; set a breakpoint here.
[[noreturn]] void RaiseAssertion();
