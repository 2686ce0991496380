#pragma once
// The library's exception classes. Messages are fixed English texts that
// callers show as they stand.

#include <stdexcept>
#include <string>

// Base of every error the document library raises.
class EDtpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An internal consistency check failed; the message names the unit.
class EAssertionFailed : public EDtpError {
 public:
  explicit EAssertionFailed(const std::string& unit)
      : EDtpError("Assertion failed (" + unit + ")") {}
};
