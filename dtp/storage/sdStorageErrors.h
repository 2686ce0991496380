#pragma once
// Messages of the storage subsystem (XML model, codec streams, single-file
// storage, 64-bit streams) and the exceptions that carry them. Texts are
// fixed; callers show them as they stand and tests compare them exactly.

#include <string>

#include "dtp/base/dtpErrors.h"

namespace sdmsg {

// ---- XML model --------------------------------------------------------------
inline constexpr const char* kIllegalNodeNameChar = "Illegal character in node name \"%s\"";
inline constexpr const char* kMissingCloseTag = "Missing close tag in element %s";
inline constexpr const char* kMissingDataAfterLt = "Missing data after \"<\" in element %s";
inline constexpr const char* kMissingGtInCloseTag = "Missing \">\" in close tag of element %s";
inline constexpr const char* kIncorrectCloseTag = "Incorrect close tag in element %s";
inline constexpr const char* kMoreThanOneRoot = "More than one root element found in xml";
inline constexpr const char* kNoRootElement = "No root element found in xml";
inline constexpr const char* kMultipleStylesheets = "Multiple stylesheets in root not supported";
inline constexpr const char* kNoCDataInRoot = "No CDATA allowed in root";
inline constexpr const char* kRootNotDefined = "XML root element not defined.";
inline constexpr const char* kMissingElementName = "Missing element name";
inline constexpr const char* kMissingBinaryData = "Missing data in binary stream";
inline constexpr const char* kStreamLengthError = "Error while calculating streamlength";
inline constexpr const char* kCannotDetermineLength = "Cannot determine stream length";
// Ours: the parser bounds the depth of nesting so hostile input cannot exhaust the stack.
inline constexpr const char* kNestingTooDeep = "Elements nested more than %d levels deep in element %s";
// ReadColor on a text that is no number.
inline constexpr const char* kInvalidInteger = "'%s' is not a valid integer value";

// ---- codec and buffer streams -----------------------------------------------
inline constexpr const char* kCannotReadMultipleChars = "Cannot read multiple chars from conversion stream at once";
inline constexpr const char* kUnsupportedEncoding = "Unsupported string encoding";
inline constexpr const char* kSeekBeforeReadWrite = "Cannot seek before reading or writing in conversion stream";
inline constexpr const char* kCannotSeekCodec = "Cannot perform seek on codec stream";
inline constexpr const char* kCannotReadFromWriting = "Cannot read from a conversion stream opened for writing";
inline constexpr const char* kCannotWriteToReading = "Cannot write to an UTF stream opened for reading";
inline constexpr const char* kEncodingStreamUnassigned = "Encoding stream unassigned";
inline constexpr const char* kCannotWriteOutput = "Cannot write to output stream";

// ---- compressed blocks in XML (the texts the picture formats use as well) ----
inline constexpr const char* kUnableToCompress = "Unable to compress";
inline constexpr const char* kUnableToDecompress = "Unable to decompress";

// ---- single-file storage ------------------------------------------------------
inline constexpr const char* kNotAValidStorage = "Not a valid storage file";
inline constexpr const char* kArchiveCorrupted = "The archive is corrupted";
inline constexpr const char* kStreamNameEmpty = "Stream name is empty";
inline constexpr const char* kCannotOverwrite = "Cannot overwrite stream \"%s\"";
inline constexpr const char* kOverwriteQuestion = "Warning: stream \"%s\" is about to be overwritten.\rProceed?";
// Ours: omAsk needs someone to ask.
inline constexpr const char* kNoOverwriteQuestion = "Cannot ask whether to overwrite stream \"%s\": no question handler is set";
inline constexpr const char* kPackStatusIndex = "Index";

// ---- 64-bit streams -----------------------------------------------------------
inline constexpr const char* kFOpenError = "Datei %s kann nicht geöffnet werden";
inline constexpr const char* kFCreateError = "Datei %s kann nicht erstellt werden";
inline constexpr const char* kReadError = "Stream read error";
inline constexpr const char* kWriteError = "Stream write error";
inline constexpr const char* kMemoryStreamError = "Expandieren des Speicher-Stream wegen Speichermangel nicht möglich";
inline constexpr const char* kPageSizeZero = "Page size is zero";
// Ours: a 64-bit stream refuses a negative size or position.
inline constexpr const char* kInvalidStreamSize = "Invalid stream size";

// Replaces the first "%s" (or "%d") of a message by an argument.
std::string Fmt(const char* message, const std::string& arg);
std::string Fmt(const char* message, int number, const std::string& arg);

}  // namespace sdmsg

// Base of every error of this subsystem ("general" errors).
class EStorageError : public EDtpError {
 public:
  using EDtpError::EDtpError;
};

// Errors of the XML model that the Parts call general errors.
class EXmlError : public EStorageError {
 public:
  using EStorageError::EStorageError;
};

// Stream errors: short reads and writes, codec and buffer streams, files.
class EStreamError : public EStorageError {
 public:
  using EStorageError::EStorageError;
};

// Filing errors: a missing element name, writing a document without a root.
class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Opening or creating a file failed.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A text that should hold a number does not.
class EConvertError : public EStorageError {
 public:
  using EStorageError::EStorageError;
};
