#pragma once
// Assertions on the two kinds of error the shared command routines return.
#include <gtest/gtest.h>

#include <string>

#include "errors/err.hpp"
#include "errors/error.hpp"

namespace lvc::cmdkit::testing {

// A validation error (exit code 3) with exactly this text.
inline ::testing::AssertionResult isValidation(const Err& e, const std::string& text) {
  if (!e) return ::testing::AssertionFailure() << "no error, wanted: " << text;
  const auto* rec = findError<errors::Error>(e);
  if (rec == nullptr || rec->category != errors::kValidation) {
    return ::testing::AssertionFailure() << "not a validation error: " << e->text();
  }
  if (e->text() != text) return ::testing::AssertionFailure() << "text\n  " << e->text() << "\nwanted\n  " << text;
  return ::testing::AssertionSuccess();
}

// An error without a category, with exactly this text.
inline ::testing::AssertionResult isPlain(const Err& e, const std::string& text) {
  if (!e) return ::testing::AssertionFailure() << "no error, wanted: " << text;
  if (findError<errors::Error>(e) != nullptr) return ::testing::AssertionFailure() << "categorised: " << e->text();
  if (e->text() != text) return ::testing::AssertionFailure() << "text\n  " << e->text() << "\nwanted\n  " << text;
  return ::testing::AssertionSuccess();
}

}  // namespace lvc::cmdkit::testing
