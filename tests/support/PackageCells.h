#pragma once
// A written package as cells, for tests that compare two runs of the same offers: the column
// names of its second header line and each row by offer id, with what differs from run to run
// by design (the run's folder, the names of the downloaded pictures) made comparable.
//
//   const test::PackageCells a = test::readPackageCells(dirA.file("pack.csv"), 4, dirA.path());
//   const test::PackageCells b = test::readPackageCells(dirB.file("pack.csv"), 4, dirB.path());
//   EXPECT_EQ(a.rows.at(id), b.rows.at(id));
#include <map>
#include <string>
#include <vector>

namespace tessavo::test {

struct PackageCells {
  std::vector<std::string> columns;
  std::map<std::string, std::vector<std::string>> rows;  // by offer id
};

// Reads the package at `path` of package type 4 (UTF-16LE, tabs), 5 (GBK CSV) or 6 (the
// Assistant's own layout) and keys its rows by the column that carries the offer id. `folder`
// (the run's own temporary folder) becomes "@" in every cell. A picture name (32 hexadecimal
// digits, a hash over the time of the download) becomes "P" and the MD5 of the bytes of the file
// of that name (any extension) somewhere under `folder`, so two runs compare by the pictures
// they name; "H" when no file of that name is there. Every local address "file://@/PLACE" (a
// description picture) is followed by "{P" and the MD5 of that file's bytes "}", or "{missing}".
// A package that cannot be read fails the calling test and gives no rows.
PackageCells readPackageCells(const std::string& path, int type, const std::string& folder);

}  // namespace tessavo::test
