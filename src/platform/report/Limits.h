// What one export may cost, in one place: every room of the report engine checks its
// share before the work reaches pugixml, cairo, pango or GLib, so that a careless or
// hostile template ends in ReportError ("<template path>: <cause>") and never in an
// allocation failure that ends the process.
#pragma once

#include <cstddef>

namespace platform::report {

struct Limits {
  // The template file, with the files of its parent templates when it is an inherited one;
  // its XML tree takes a few times as much.
  static constexpr std::size_t MaxTemplateBytes = 16 * 1024 * 1024;
  // Parent templates of an inherited template, its parent's parents included: designers
  // derive a report from a base, or from a base of a base.
  static constexpr std::size_t MaxInheritanceDepth = 8;
  // Elements inside each other (report, page, band, object, ...); real templates use
  // fewer than ten.
  static constexpr std::size_t MaxNestingDepth = 32;
  // The largest position or size, in pixels at 96 dpi, a template may state (about
  // 26 m): far beyond any paper, and small enough that cairo's and pango's integer units
  // never overflow.
  static constexpr double MaxCoordinate = 100000;
  // A page of endless height grows at most to 14 400 points, the largest page PDF viewers
  // show, before the next one starts.
  static constexpr double MaxEndlessPageHeight = 14400.0 * 96 / 72;
  // A picture file that a template names.
  static constexpr std::size_t MaxPictureFileBytes = 16 * 1024 * 1024;
  // A picture's pixels as its header states them, before anything is decoded (a camera's
  // 6000 x 4000 fits); cairo holds four bytes a pixel.
  static constexpr std::size_t MaxPicturePixels = 25'000'000;
  // The pictures of one page together, which cairo holds until the page is finished.
  static constexpr std::size_t MaxPicturePixelsPerPage = 2 * MaxPicturePixels;
  // A picture's bytes in a dataset's field, as the data room hands them over (they count
  // towards MaxDataBytes too).
  static constexpr std::size_t MaxPictureFieldBytes = MaxPictureFileBytes;
  // What one barcode encodes, in bytes: a QR code holds at most 2953 (7089 digits).
  static constexpr std::size_t MaxBarcodeTextBytes = 8 * 1024;
  // The modules (rows times columns) of one page's barcodes, counted as each is encoded
  // and before it is drawn; cairo holds a rectangle for every run of them until the page
  // is finished. The largest QR code has 177 x 177, an EAN-13 95 x 1.
  static constexpr std::size_t MaxBarcodeModulesPerPage = 1'000'000;
  // Cells of one table object (rows times columns), each drawn as a memo.
  static constexpr std::size_t MaxTableCells = 10'000;
  // Rows of one export: the rows the datasets hold together, and the prints of data bands
  // (a band without a dataset prints RowCount rows).
  static constexpr std::size_t MaxRows = 100'000;
  // The values the datasets hold together.
  static constexpr std::size_t MaxDataBytes = 64 * 1024 * 1024;
  // The text of one memo, its expressions filled in.
  static constexpr std::size_t MaxMemoTextBytes = 256 * 1024;
  // The texts of all memos of one export.
  static constexpr std::size_t MaxTextBytes = 64 * 1024 * 1024;
  // Pages of one export.
  static constexpr std::size_t MaxPages = 10'000;
  // Objects placed on the pages of one export.
  static constexpr std::size_t MaxPlacedObjects = 1'000'000;
  // Page columns and band columns (labels side by side).
  static constexpr int MaxColumns = 100;
  // An expression's syntax tree at most so deep, and its evaluation, with the report
  // variables it names and theirs, at most MaxEvaluationDepth: deeper would exhaust the stack.
  static constexpr std::size_t MaxExpressionDepth = 128;
  static constexpr std::size_t MaxEvaluationDepth = 4 * MaxExpressionDepth;
  // Steps of expression evaluation in one export (about a second of work): report variables
  // that name each other over and over end here.
  static constexpr std::size_t MaxEvaluationSteps = 50'000'000;
};

}  // namespace platform::report
