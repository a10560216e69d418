/*
 * Checks an XPS file at two levels. Checker reads every zip item into memory, checking the zip's
 * structure and matching each entry against a walk of the local headers. It then checks content
 * types and maps each relationships part's source to its (type, target) pairs. From there it
 * follows the StartPart relationship to the document sequence, its documents, their pages and the
 * images and fonts each page uses. ValidateXpsSchemas writes the markup parts to temporary files
 * and runs xmllint on them in groups, and CheckXps joins both lists into one gtest assertion.
 */
#include "tests/support/xps_check.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <minizip/unzip.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#ifndef TESSALY_XPS_SCHEMAS
#define TESSALY_XPS_SCHEMAS ""
#endif

namespace testsupport {
namespace {

// Relationship types are compared with the Type attribute as exact strings.
const char* const kStartPart = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
const char* const kRequiredResource = "http://schemas.microsoft.com/xps/2005/06/required-resource";

struct ContentTypeRule {
  const char* extension;
  const char* contentType;
};
// Expected content type for each lower-case extension, checked only for parts that no Override
// names. CheckStartChain reads entry 1 as the fixed document sequence type, so the order of the
// entries matters.
const ContentTypeRule kContentTypes[] = {
    {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
    {"fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
    {"fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
    {"fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"tif", "image/tiff"},
    {"odttf", "application/vnd.ms-package.obfuscated-opentype"},
    {"ttf", "application/vnd.ms-opentype"},
};

std::string Lower(std::string s) {
  // Lower-cases ASCII only, so the bytes of multi-byte UTF-8 names stay as they are.
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

std::string ExtensionOf(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot in a folder name does not count: "/a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(name.substr(dot + 1));
}

// Everything up to and including the last slash: "/a/b.fpage" gives "/a/".
std::string FolderOf(const std::string& partName) { return partName.substr(0, partName.rfind('/') + 1); }

// Resolves a reference against the folder of the part that makes it; "" for external or malformed targets.
std::string Resolve(const std::string& fromPart, const std::string& target) {
  if (target.empty() || target.find("://") != std::string::npos) return "";
  // A leading slash makes the target absolute; otherwise it is joined to the referring part's
  // folder.
  std::string joined = target[0] == '/' ? target : FolderOf(fromPart) + target;
  std::vector<std::string> segments;
  std::stringstream in(joined);
  std::string segment;
  while (std::getline(in, segment, '/')) {
    if (segment.empty() || segment == ".") continue;
    // A ".." pops one segment and is dropped at the root, so "/a/../../b" becomes "/b".
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  // Example: "../Resources/i.png" from "/D/1/Pages/1.fpage" gives "/D/1/Resources/i.png".
  for (const std::string& s : segments) out += "/" + s;
  return out;
}

// The part a .rels part describes: "/a/_rels/b.ext.rels" -> "/a/b.ext", "/_rels/.rels" -> "/".
std::string SourceOfRels(const std::string& relsPart) {
  // Worked case: "/_rels/.rels" has at 0, so folder is "/" and file is ".rels". Cutting its
  // 5-character suffix leaves "", so the result is "/" and the package itself is the source.
  size_t at = relsPart.rfind("/_rels/");
  std::string folder = relsPart.substr(0, at + 1);
  std::string file = relsPart.substr(at + 7);
  file = file.substr(0, file.size() - 5);
  return folder + file;
}

std::string Attr(xmlNode* node, const char* name) {
  // xmlGetProp returns a copy that the caller frees; a missing attribute reads as the empty
  // string, the same as an empty one.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return "";
  std::string out(reinterpret_cast<char*>(value));
  xmlFree(value);
  return out;
}

bool HasAttr(xmlNode* node, const char* name) {
  return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

bool HasLangAttr(xmlNode* node) {
  // Any attribute named lang that has a namespace counts; which namespace it is goes unchecked.
  for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (strcmp(reinterpret_cast<const char*>(a->name), "lang") == 0 && a->ns != nullptr) return true;
  }
  return false;
}

template <typename Visit>
void Walk(xmlNode* node, Visit visit) {
  // Visits node and its following siblings depth first, each element before its children; only
  // element nodes are visited or descended into.
  for (xmlNode* n = node; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      visit(n);
      Walk(n->children, visit);
    }
  }
}

// Owns the parsed document and frees it when it goes out of scope, so each early return in the
// checks releases it.
struct ParsedXml {
  xmlDoc* doc = nullptr;
  ~ParsedXml() {
    if (doc != nullptr) xmlFreeDoc(doc);
  }
  xmlNode* Root() const { return doc == nullptr ? nullptr : xmlDocGetRootElement(doc); }
};

bool Parse(const std::string& bytes, ParsedXml* out) {
  // The options block network access and silence libxml's own errors and warnings; a failed parse
  // shows only as a null document.
  out->doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "part.xml", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  return out->doc != nullptr;
}

bool IsDashedGuid(const std::string& s) {
  // The name must be exactly 36 characters: hex digits, with dashes at positions 8, 13, 18 and 23.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

int HexValue(char c) {
  // Assumes a hex digit; OR-ing 0x20 lower-cases a letter, so both 'B' and 'b' give 11.
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Counts UTF-8 code points (each a character of the UnicodeString, with "{}" escape removed).
size_t CountCodePoints(std::string s) {
  if (s.rfind("{}", 0) == 0) s = s.substr(2);
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a sequence and are not counted, so a two-byte character
  // counts once.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// physX and physY are pixels per unit, and unit 1 means per metre.
struct PngInfo {
  bool ok = false;
  unsigned width = 0, height = 0;
  bool hasPhys = false;
  unsigned physX = 0, physY = 0;
  int unit = 0;
};

PngInfo ReadPngHeader(const std::string& bytes) {
  PngInfo info;
  // IHDR directly after the signature; pHYs searched in the chunk list before IDAT.
  if (bytes.size() < 33 || memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return info;
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
  };
  // At least 33 bytes are needed: the 8-byte signature plus the whole IHDR chunk, which is length,
  // type, 13 data bytes and CRC. IHDR's data starts at 16, and width and height are big-endian.
  info.width = be32(16);
  info.height = be32(20);
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    unsigned length = be32(at);
    std::string type = bytes.substr(at + 4, 4);
    // pHYs carries 9 data bytes: X and Y as 32-bit values, then the unit byte at 16 bytes past the
    // chunk start.
    if (type == "pHYs" && length == 9 && at + 17 <= bytes.size()) {
      info.hasPhys = true;
      info.physX = be32(at + 8);
      info.physY = be32(at + 12);
      info.unit = static_cast<unsigned char>(bytes[at + 16]);
    }
    if (type == "IDAT") break;
    // Each chunk is its data plus 12 bytes of length, type and CRC; chunks after the first IDAT
    // are not read.
    at += 12 + static_cast<size_t>(length);
  }
  // ok means only that the signature and size passed; a chunk list that runs past the end just
  // ends the walk.
  info.ok = true;
  return info;
}

struct LocalHeader {
  uint32_t crc = 0;
  uint64_t storedSize = 0;
};

// Walks the local headers from the start of the file, each followed by the number of bytes it states, the
// way a streaming reader (libarchive in libgxps) finds the items.
std::map<std::string, LocalHeader> ReadLocalHeaders(const std::string& path) {
  std::map<std::string, LocalHeader> found;
  const std::string bytes = ReadWholeFile(path);
  auto le16 = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  auto le32 = [&](size_t i) { return le16(i) | le16(i + 2) << 16; };
  size_t at = 0;
  // The walk stops at the first position that does not hold a local header signature, which in a
  // well-formed file is the start of the central directory.
  while (at + 30 <= bytes.size() && le32(at) == 0x04034b50) {
    LocalHeader header;
    header.crc = le32(at + 14);
    // This is the compressed size: after the 30-byte fixed header come the name and extra field,
    // then this many bytes of data.
    header.storedSize = le32(at + 18);
    const size_t nameLength = le16(at + 26), extraLength = le16(at + 28);
    if (at + 30 + nameLength > bytes.size()) break;
    found[bytes.substr(at + 30, nameLength)] = header;
    at += 30 + nameLength + extraLength + header.storedSize;
  }
  return found;
}

// Collects every problem as a message rather than stopping at the first. Run's steps depend on one
// another: CheckRelationships fills rels_, which CheckStartChain and IsRequired read.
class Checker {
public:
  explicit Checker(const std::string& path) : path_(path) {}

  std::vector<std::string> Run() {
    std::string error;
    // Only a zip that cannot be opened at all stops the checks; problems inside it are recorded
    // and checking goes on.
    if (!ReadZip(&error)) {
      problems_.push_back(error);
      return problems_;
    }
    CheckContentTypes();
    CheckRelationships();
    CheckStartChain();
    return problems_;
  }

private:
  void Problem(const std::string& what) { problems_.push_back(what); }

  bool ReadZip(std::string* error) {
    unzFile zip = unzOpen64(path_.c_str());
    if (zip == nullptr) {
      *error = "not a readable zip: " + path_;
      return false;
    }
    // The result of the local header walk, which each directory entry is matched against by exact
    // name.
    std::map<std::string, LocalHeader> locals = ReadLocalHeaders(path_);
    std::set<std::string> lowerNames;
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
      unz_file_info64 info;
      // Big enough for any zip name, whose length is a 16-bit field.
      char name[70000];
      unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
      std::string item = name;
      if (!item.empty() && item.back() == '/') Problem("directory entry in the zip: " + item);
      // Method 0 is stored and 8 is deflate.
      if (info.compression_method != 0 && info.compression_method != 8) Problem("unknown compression: " + item);
      if (info.flag & 8) Problem("data descriptor instead of sizes in the local header: " + item);
      if (info.flag & 1) Problem("encrypted item: " + item);
      // Names that differ only in ASCII letter case count as the same part.
      if (!lowerNames.insert(Lower(item)).second) Problem("two items with equivalent names: " + item);
      CheckItemName(item);
      auto local = locals.find(item);
      if (local == locals.end()) {
        Problem("not reachable by reading local headers in order (as a streaming reader does): " + item);
      } else {
        // The local header and the directory must agree on CRC and compressed size, since a
        // streaming reader trusts only the local header.
        if (local->second.crc != info.crc) Problem("local header CRC differs from the directory: " + item);
        if (local->second.storedSize != info.compressed_size) {
          Problem("local header size differs from the directory: " + item);
        }
      }
      std::string bytes;
      if (unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[65536];
        int n;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
        if (n < 0) Problem("cannot inflate " + item);
        // The CRC mismatch is reported at close, after the whole item has been read.
        if (unzCloseCurrentFile(zip) == UNZ_CRCERROR) Problem("CRC mismatch: " + item);
      } else {
        Problem("cannot open item " + item);
      }
      // Parts are stored under a leading slash, as relationships write part names. An item that
      // could not be read is kept empty, so it still counts as present.
      parts_["/" + item] = bytes;
      rc = unzGoToNextFile(zip);
    }
    unzClose(zip);
    // Any other code means the directory walk stopped on an error; the parts read so far are still
    // checked.
    if (rc != UNZ_END_OF_LIST_OF_FILE) Problem("zip directory ends early");
    return true;
  }

  void CheckItemName(const std::string& item) {
    // The content types item contains brackets, which are outside the allowed set, so it is
    // accepted as it is.
    if (item == "[Content_Types].xml") return;
    std::stringstream in(item);
    std::string segment;
    while (std::getline(in, segment, '/')) {
      bool ok = !segment.empty() && segment != "." && segment != "..";
      for (char c : segment) {
        ok = ok && (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-');
      }
      // Only the first bad segment of an item is reported.
      if (!ok) {
        Problem("part name outside [A-Za-z0-9._-]: " + item);
        return;
      }
    }
  }

  bool Has(const std::string& part) const { return parts_.count(part) != 0; }

  // An Override for the exact part, compared in lower case, wins over the Default for its
  // extension; the result is "" when neither exists.
  std::string ContentTypeOf(const std::string& part) const {
    auto o = overrides_.find(Lower(part));
    if (o != overrides_.end()) return o->second;
    auto d = defaults_.find(ExtensionOf(part));
    return d == defaults_.end() ? "" : d->second;
  }

  void CheckContentTypes() {
    auto it = parts_.find("/[Content_Types].xml");
    if (it == parts_.end()) return Problem("no [Content_Types].xml");
    ParsedXml xml;
    if (!Parse(it->second, &xml)) return Problem("[Content_Types].xml is not well-formed");
    Walk(xml.Root(), [&](xmlNode* n) {
      std::string element = reinterpret_cast<const char*>(n->name);
      // Extensions and part names are lower-cased as keys, so lookups ignore letter case.
      if (element == "Default") defaults_[Lower(Attr(n, "Extension"))] = Attr(n, "ContentType");
      if (element == "Override") overrides_[Lower(Attr(n, "PartName"))] = Attr(n, "ContentType");
    });
    for (const auto& [part, bytes] : parts_) {
      if (part == "/[Content_Types].xml") continue;
      std::string type = ContentTypeOf(part);
      if (type.empty()) {
        Problem("no content type for " + part);
        continue;
      }
      for (const ContentTypeRule& rule : kContentTypes) {
        // The table applies only where no Override names the part, so an Override may give a
        // listed extension another type.
        if (ExtensionOf(part) == rule.extension && overrides_.count(Lower(part)) == 0 && type != rule.contentType) {
          Problem("content type of " + part + " is " + type + ", expected " + rule.contentType);
        }
      }
    }
  }

  void CheckRelationships() {
    for (const auto& entry : parts_) {
      const std::string& part = entry.first;
      if (ExtensionOf(part) != "rels") continue;
      ParsedXml xml;
      if (!Parse(entry.second, &xml)) {
        Problem(part + " is not well-formed");
        continue;
      }
      // Relationships from "/_rels/.rels" are filed under "/", the package; all others go under
      // the part they describe.
      const std::string source = SourceOfRels(part);
      if (source != "/" && !Has(source)) Problem(part + " describes a missing part " + source);
      std::set<std::string> ids;
      Walk(xml.Root(), [&](xmlNode* n) {
        if (strcmp(reinterpret_cast<const char*>(n->name), "Relationship") != 0) return;
        const std::string id = Attr(n, "Id"), type = Attr(n, "Type"), target = Attr(n, "Target");
        if (id.empty() || type.empty() || target.empty()) Problem(part + ": relationship without Id, Type or Target");
        // Ids must be unique within one relationships part.
        if (!ids.insert(id).second) Problem(part + ": duplicate relationship Id " + id);
        // External targets are not resolved, checked for presence or kept in rels_.
        if (Attr(n, "TargetMode") == "External") return;
        // Targets resolve against the source part's folder, which for the package is the root.
        const std::string resolved = Resolve(source == "/" ? "/" : source, target);
        if (!Has(resolved)) Problem(part + ": relationship target missing: " + target);
        // Relationships are kept even when their target is missing, so later checks report their
        // own problem about it.
        rels_[source].push_back({type, resolved});
      });
    }
  }

  void CheckStartChain() {
    std::vector<std::string> starts;
    for (const auto& [type, target] : rels_["/"]) {
      if (type == kStartPart) starts.push_back(target);
    }
    // Zero or several StartPart relationships from the package end the chain check here.
    if (starts.size() != 1) return Problem("expected exactly one StartPart relationship, found " + std::to_string(starts.size()));
    const std::string sequence = starts[0];
    if (ContentTypeOf(sequence) != kContentTypes[1].contentType) Problem("StartPart is not a fixed document sequence");
    ParsedXml xml;
    // parts_[sequence] is read only after Has succeeds, so no empty entry is added for a missing
    // part.
    if (!Has(sequence) || !Parse(parts_[sequence], &xml)) return Problem("fixed document sequence unreadable");
    std::vector<std::string> documents;
    Walk(xml.Root(), [&](xmlNode* n) {
      if (strcmp(reinterpret_cast<const char*>(n->name), "DocumentReference") == 0) {
        // Each Source resolves against the sequence part's own folder.
        documents.push_back(Resolve(sequence, Attr(n, "Source")));
      }
    });
    if (documents.empty()) Problem("fixed document sequence without documents");
    for (const std::string& document : documents) CheckDocument(document);
  }

  void CheckDocument(const std::string& document) {
    ParsedXml xml;
    if (!Has(document) || !Parse(parts_[document], &xml)) return Problem("fixed document missing or unreadable: " + document);
    int pages = 0;
    Walk(xml.Root(), [&](xmlNode* n) {
      if (strcmp(reinterpret_cast<const char*>(n->name), "PageContent") != 0) return;
      ++pages;
      // Each PageContent's page is checked as soon as it is found, so a page listed twice is
      // checked twice.
      CheckPage(Resolve(document, Attr(n, "Source")));
    });
    if (pages == 0) Problem("fixed document without pages: " + document);
  }

  bool IsRequired(const std::string& page, const std::string& resource) {
    for (const auto& [type, target] : rels_[page]) {
      // rels_ is keyed by the page's resolved name, and targets are compared in lower case.
      if (type == kRequiredResource && Lower(target) == Lower(resource)) return true;
    }
    return false;
  }

  void CheckPage(const std::string& page) {
    ParsedXml xml;
    if (!Has(page) || !Parse(parts_[page], &xml)) return Problem("fixed page missing or unreadable: " + page);
    xmlNode* root = xml.Root();
    if (!HasAttr(root, "Width") || !HasAttr(root, "Height")) Problem(page + ": FixedPage without Width or Height");
    if (!HasLangAttr(root)) Problem(page + ": FixedPage without xml:lang");
    // The FixedPage element needs a namespace with no prefix, so a prefixed root fails even in the
    // right namespace.
    if (root->ns == nullptr || root->ns->prefix != nullptr) Problem(page + ": FixedPage namespace must be the unprefixed default");
    // Images and glyphs are checked wherever they sit under the page, including nested elements.
    Walk(root, [&](xmlNode* n) {
      const std::string element = reinterpret_cast<const char*>(n->name);
      if (element == "ImageBrush") CheckImage(page, n);
      if (element == "Glyphs") CheckGlyphs(page, n);
    });
  }

  void CheckResource(const std::string& page, const std::string& reference, const char* what) {
    const std::string part = Resolve(page, reference);
    if (!Has(part)) return Problem(page + ": " + what + " part missing: " + reference);
    // A resource that exists must also be named by a required-resource relationship of this page.
    if (!IsRequired(page, part)) Problem(page + ": no required-resource relationship for " + part);
  }

  void CheckImage(const std::string& page, xmlNode* brush) {
    if (HasAttr(brush, "Key")) Problem(page + ": x:Key on an inline ImageBrush");
    const std::string source = Attr(brush, "ImageSource");
    CheckResource(page, source, "image");
    const std::string part = Resolve(page, source);
    // Only PNG images are read further; other formats and missing parts stop here.
    if (!Has(part) || ExtensionOf(part) != "png") return;
    PngInfo png = ReadPngHeader(parts_[part]);
    if (!png.ok) return Problem(part + ": not a PNG");
    // A PNG without pHYs passes. One that has it must state unit 1 and 3780 pixels per metre,
    // which is 96 dpi rounded, since 96 / 0.0254 is 3779.5.
    if (png.hasPhys && !(png.unit == 1 && png.physX == 3780 && png.physY == 3780)) {
      Problem(part + ": PNG does not state 96 dpi");
    }
    const std::string expected = "0,0," + std::to_string(png.width) + "," + std::to_string(png.height);
    std::string viewbox = Attr(brush, "Viewbox");
    // Spaces are removed before an exact text compare, so "0, 0, 640, 480" matches a 640 by 480
    // image but "0,0,640.0,480" does not.
    viewbox.erase(std::remove(viewbox.begin(), viewbox.end(), ' '), viewbox.end());
    if (viewbox != expected) Problem(page + ": Viewbox " + viewbox + " is not the pixel size " + expected + " of " + part);
  }

  void CheckGlyphs(const std::string& page, xmlNode* glyphs) {
    if (!HasAttr(glyphs, "Fill")) Problem(page + ": Glyphs without Fill");
    const std::string fontUri = Attr(glyphs, "FontUri");
    CheckResource(page, fontUri, "font");
    const std::string part = Resolve(page, fontUri);
    if (ExtensionOf(part) == "odttf" && Has(part)) {
      // The file name, without its folder and its six-character ".odttf" suffix.
      std::string name = part.substr(part.rfind('/') + 1);
      name = name.substr(0, name.size() - 6);
      if (!IsDashedGuid(name)) {
        Problem(part + ": obfuscated font not named by a dashed GUID");
      } else {
        std::string hex;
        for (char c : name) {
          if (c != '-') hex += c;
        }
        std::string font = parts_[part].substr(0, 4);
        if (font.size() == 4) {
          for (size_t i = 0; i < 4; ++i) {
            // The key for byte i is GUID byte 15 - i, read from the digits in written order, so
            // byte 0 uses the last two hex digits.
            const int key = HexValue(hex[2 * (15 - i)]) * 16 + HexValue(hex[2 * (15 - i) + 1]);
            font[i] = static_cast<char>(font[i] ^ key);
          }
        }
        // After the XOR, the first four bytes must be one of the sfnt version tags of a TrueType,
        // OpenType CFF or collection font. A part shorter than four bytes keeps its bytes
        // unchanged and fails.
        if (font != std::string("\0\1\0\0", 4) && font != "OTTO" && font != "true" && font != "ttcf") {
          Problem(part + ": does not de-obfuscate to a font");
        }
      }
    }
    const std::string indices = Attr(glyphs, "Indices");
    // The counts are compared only when both attributes are present and Indices is non-empty with
    // no '(' in it.
    if (HasAttr(glyphs, "UnicodeString") && !indices.empty() && indices.find('(') == std::string::npos) {
      // Entries are separated by ';', so "12;15;20" has 3 and must match 3 code points.
      const size_t entries = static_cast<size_t>(std::count(indices.begin(), indices.end(), ';')) + 1;
      const size_t chars = CountCodePoints(Attr(glyphs, "UnicodeString"));
      if (entries != chars) {
        Problem(page + ": Glyphs has " + std::to_string(entries) + " Indices entries for " + std::to_string(chars) +
                " characters");
      }
    }
  }

  std::string path_;
  std::map<std::string, std::string> parts_;  // part name -> bytes
  // Content types from [Content_Types].xml, with defaults_ keyed by lower-case extension and
  // overrides_ by lower-case part name.
  std::map<std::string, std::string> defaults_, overrides_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> rels_;  // source -> (type, target)
  // Every message, in the order found; Run returns them.
  std::vector<std::string> problems_;
};

}  // namespace

// Reads every zip item in directory order, with names as stored and no leading slash. An item that
// cannot be opened is kept with empty bytes, and once the zip is open this returns true.
bool ReadXpsParts(const std::string& path, std::vector<XpsPart>* parts, std::string* error) {
  unzFile zip = unzOpen64(path.c_str());
  if (zip == nullptr) {
    *error = "not a readable zip: " + path;
    return false;
  }
  parts->clear();
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    char name[70000];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    XpsPart part;
    part.name = name;
    if (unzOpenCurrentFile(zip) == UNZ_OK) {
      char buffer[65536];
      int n;
      while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) part.bytes.append(buffer, static_cast<size_t>(n));
      unzCloseCurrentFile(zip);
    }
    parts->push_back(std::move(part));
    rc = unzGoToNextFile(zip);
  }
  unzClose(zip);
  return true;
}

std::string ReadXpsPart(const std::string& path, const std::string& partName) {
  // A part name works with or without its leading slash. A missing part and an unreadable zip both
  // give "", the same as an empty part.
  std::string wanted = !partName.empty() && partName[0] == '/' ? partName.substr(1) : partName;
  std::vector<XpsPart> parts;
  std::string error;
  if (!ReadXpsParts(path, &parts, &error)) return "";
  for (const XpsPart& part : parts) {
    if (part.name == wanted) return part.bytes;
  }
  return "";
}

std::vector<std::string> FindXpsProblems(const std::string& path) { return Checker(path).Run(); }

std::vector<std::string> ValidateXpsSchemas(const std::string& path) {
  std::vector<std::string> problems;
  std::vector<XpsPart> parts;
  std::string error;
  if (!ReadXpsParts(path, &parts, &error)) return {error};
  const std::string schemas = TESSALY_XPS_SCHEMAS;
  TempDir dir;
  std::map<std::string, std::string> names;  // temporary file -> part name, for readable messages
  // Each markup kind against its schema; the core properties (no schema here) for well-formedness only.
  struct Group {
    const char* schema;
    std::vector<std::string> files;
  };
  // A group with an empty schema is checked by xmllint only for being well-formed.
  Group groups[] = {{"fixedpage.xsd", {}}, {"relationships.xsd", {}}, {"content-types.xsd", {}}, {"", {}}};
  int counter = 0;
  for (const XpsPart& part : parts) {
    const std::string ext = ExtensionOf(part.name);
    Group* group = nullptr;
    if (ext == "fpage" || ext == "fdoc" || ext == "fdseq") group = &groups[0];
    if (ext == "rels") group = &groups[1];
    if (part.name == "[Content_Types].xml") group = &groups[2];
    // Only parts not already placed land here, so [Content_Types].xml, which also ends in .xml,
    // stays with its own schema.
    if (group == nullptr && ext == "xml") group = &groups[3];
    if (group == nullptr) continue;
    // Files are named by a counter and the part's extension, so they stay distinct whatever
    // folders the parts come from.
    const std::string file = dir.File(std::to_string(counter++) + "." + ext);
    WriteWholeFile(file, part.bytes);
    group->files.push_back(file);
    names[file] = part.name;
  }
  for (const Group& group : groups) {
    if (group.files.empty()) continue;
    std::vector<std::string> argv = {"xmllint", "--noout", "--nonet"};
    if (group.schema[0] != '\0') {
      argv.push_back("--schema");
      argv.push_back(schemas + "/" + group.schema);
    }
    argv.insert(argv.end(), group.files.begin(), group.files.end());
    ProcessResult run = RunProcess(argv);
    std::istringstream in(run.err);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(" validates") != std::string::npos) continue;
      for (const auto& [file, name] : names) {
        // Temporary paths in a message are replaced by part names, only at the first occurrence of
        // each on a line.
        size_t at = line.find(file);
        if (at != std::string::npos) line.replace(at, file.size(), name);
      }
      problems.push_back("xmllint: " + line);
    }
    // A non-zero exit adds a bare exit code only while no problem has been recorded yet.
    if (run.exitCode != 0 && problems.empty()) problems.push_back("xmllint exit " + std::to_string(run.exitCode));
  }
  return problems;
}

::testing::AssertionResult CheckXps(const std::string& path) {
  // Structure problems come first, then schema messages; the failure message is the path followed
  // by one indented line per problem.
  std::vector<std::string> problems = FindXpsProblems(path);
  std::vector<std::string> schema = ValidateXpsSchemas(path);
  problems.insert(problems.end(), schema.begin(), schema.end());
  if (problems.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << path << ":";
  for (const std::string& p : problems) failure << "\n  " << p;
  return failure;
}

}  // namespace testsupport
