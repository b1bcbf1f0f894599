// asset_table FOLDER SOURCE BLOB FUNCTION: embeds the files of FOLDER (the
// front-end build) as a table of brotli-compressed contents that
// ravelin::FUNCTION() returns.
#include <iostream>

#include "generator.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: asset_table FOLDER SOURCE BLOB FUNCTION\n";
    return 2;
  }
  auto table = ravelin::tools::collectFolder(argv[1]);
  if (!table) {
    std::cerr << "asset_table: " << table.error() << '\n';
    return 1;
  }
  auto written = ravelin::tools::writeTable(*table, argv[2], argv[3], argv[4]);
  if (!written) {
    std::cerr << "asset_table: " << written.error() << '\n';
    return 1;
  }
  std::cout << "asset_table: " << table->files.size() << " files, " << table->contents.size()
            << " stored contents\n";
  return 0;
}
