#pragma once
// Checks of a finished XPS package that neither the schemas nor the readers make, plus schema validation of
// every markup part with xmllint against the schemas in TESSALY_XPS_SCHEMAS:
//   zip: readable, no directory entries, stored or deflated, no data descriptors, local headers agree with
//        the central directory, item names unique (ignoring case) and made of [A-Za-z0-9._-] segments;
//   OPC: every part has a content type, the known extensions have the XPS content types, exactly one
//        StartPart relationship, every relationship has a unique Id and an existing internal target;
//   XPS: the sequence, document and page references resolve, every page has Width, Height and xml:lang,
//        every image and font a page uses is a part and a required-resource of that page, each image's
//        Viewbox is its pixel size at the 96 dpi its PNG states, every Glyphs has a Fill and as many Indices
//        entries as its UnicodeString has characters (when no cluster map is given), font parts are named by
//        a dashed GUID and de-obfuscate to a font.
// Usage: EXPECT_TRUE(testsupport::CheckXps(path));  the failure message lists every problem found.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct XpsPart {
  std::string name;  // zip item name (the part name without its leading '/')
  std::string bytes;
};

// Every item of the zip, in archive order. False with *error when the file is not a readable zip.
bool ReadXpsParts(const std::string& path, std::vector<XpsPart>* parts, std::string* error);
// One part's bytes by part name ("/Documents/1/Pages/1.fpage" or without the slash); empty when absent.
std::string ReadXpsPart(const std::string& path, const std::string& partName);

// The problems found, one line each; empty for a good package.
std::vector<std::string> FindXpsProblems(const std::string& path);
// xmllint --schema over every markup part; the problems, one line each.
std::vector<std::string> ValidateXpsSchemas(const std::string& path);

// Both of the above as one assertion.
::testing::AssertionResult CheckXps(const std::string& path);

}  // namespace testsupport
