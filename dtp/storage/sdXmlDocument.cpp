// TsdXmlDocument: defaults, loading and saving through files, streams and text.
#include "dtp/storage/sdMemoryStreams64.h"
#include "dtp/storage/sdStorageErrors.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "dtp/storage/sdXmlText_p.h"

// Moves an XML document between its node tree and files, streams or strings. File calls open the
// file and pass it to the stream calls, which place a page buffer and a character codec between
// the raw stream and ParseStream or WriteStream. Text calls and CopyFrom hand over their bytes
// without such a codec. UnicodeAsUtf8 picks the codec class, and codec_ points to that local
// object only while a stream load or save runs.
TsdXmlDocument::TsdXmlDocument() : root_(std::make_unique<TXmlNode>(this)) { ResetDefaults(); }

TsdXmlDocument::TsdXmlDocument(const std::string& rootName) : TsdXmlDocument() { root_->SetName(rootName); }

TsdXmlDocument::~TsdXmlDocument() = default;

void TsdXmlDocument::ResetDefaults() {
  const TXmlDefaults& d = XmlDefaults();
  Encoding = d.Encoding;
  CodecEncoding = d.CodecEncoding;
  Version = d.Version;
  OutputStyle = d.OutputStyle;
  WriteDefaults = d.WriteDefaults;
  BinaryEncoding = d.BinaryEncoding;
  UnicodeAsUtf8 = d.UnicodeAsUtf8;
}

void TsdXmlDocument::Clear() {
  ResetDefaults();
  if (root_) root_->Clear();
  else root_ = std::make_unique<TXmlNode>(this);
  ClearRootSiblings();
  // Comments and the stylesheet belong to the document's content too: kept,
  // a second load would repeat the comments and refuse a stylesheet.
  Comments.clear();
  Stylesheet.clear();
}

std::string TsdXmlDocument::LineBreak() const { return OutputStyle == osIndented ? "\r\n" : "\n"; }

// Copies by serialising and reparsing. Clear runs before other is written, so other must be a
// different document.
void TsdXmlDocument::CopyFrom(const TsdXmlDocument& other) {
  Clear();
  TMemoryStream64 buffer;
  const_cast<TsdXmlDocument&>(other).WriteStream(buffer);
  // Writing leaves the position at the end, where parsing would find nothing.
  buffer.SetPosition(0);
  ParseStream(buffer);
}

void TsdXmlDocument::LoadFromStream(TStream64& stream) {
  TsdBufferedReadStream buffered(&stream, false);
  std::unique_ptr<TsdCodecStream> codec;
  if (UnicodeAsUtf8) codec = std::make_unique<TsdUtf8Stream>(&buffered);
  else codec = std::make_unique<TsdAnsiStream>(&buffered);
  codec->OnUnicodeLoss = [this] {
    if (OnCharacterLoss) OnCharacterLoss(*this);
  };
  codec_ = codec.get();
  try {
    ParseStream(*codec);
  } catch (...) {
    codec_ = nullptr;
    throw;
  }
  codec_ = nullptr;
  CodecEncoding = codec->Encoding();
  const bool utf8Named = sdxml::SameText(Encoding, "UTF-8");
  // Affects later saves, since this load's codec is already chosen. With tcUtf8 detected, even
  // TsdAnsiStream has kept the UTF-8 bytes, so TsdUtf8Stream must write them.
  if (CodecEncoding == tcUtf8 || utf8Named) UnicodeAsUtf8 = true;
  // Unmarked 8-bit input without a declaration keeps the default name "UTF-8":
  // saving it as code page bytes under that name would corrupt every
  // non-ASCII character, so it is saved as UTF-8.
  if (CodecEncoding == tcAnsi && utf8Named) CodecEncoding = tcUtf8;
}

void TsdXmlDocument::LoadFromFile(const std::string& path) {
  TFileStream64 file(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TsdXmlDocument::LoadFromText(const std::string& text) {
  TCustomMemoryStream64 stream(const_cast<char*>(text.data()), static_cast<std::int64_t>(text.size()));
  ParseStream(stream);
}

void TsdXmlDocument::SaveToStream(TStream64& stream) {
  TsdBufferedWriteStream buffered(&stream, false);
  std::unique_ptr<TsdCodecStream> codec;
  if (UnicodeAsUtf8) codec = std::make_unique<TsdUtf8Stream>(&buffered);
  else codec = std::make_unique<TsdAnsiStream>(&buffered);
  // Must precede the first write, which emits the byte order mark this encoding asks for.
  codec->SetEncoding(CodecEncoding);
  codec->OnUnicodeLoss = [this] {
    if (OnCharacterLoss) OnCharacterLoss(*this);
  };
  codec_ = codec.get();
  try {
    WriteStream(*codec);
    // Writes the partly filled buffer while an error can still reach the caller: 5000 single-byte
    // writes leave 904 bytes after one 4096-byte page.
    buffered.Flush();
  } catch (...) {
    codec_ = nullptr;
    throw;
  }
  codec_ = nullptr;
}

void TsdXmlDocument::SaveToFile(const std::string& path) {
  TFileStream64 file(path, fmCreate);
  SaveToStream(file);
}

std::string TsdXmlDocument::SaveToText() {
  TMemoryStream64 stream;
  WriteStream(stream);
  // The length comes from the stream, so zero bytes do not cut the text short.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}
