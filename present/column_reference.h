// The reference of a fleet table's columns, made from the catalog: every header, the field
// it names, what a cell may hold and its limit. The guide holds a copy; a test keeps it
// current, and orvelt_column_reference writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvelt {

// The lines that open and close the guide's copy.
constexpr std::string_view kColumnReferenceBegin =
    "<!-- The column reference, made by orvelt_column_reference from the catalog: do not edit. "
    "-->\n";
constexpr std::string_view kColumnReferenceEnd = "<!-- The end of the column reference. -->\n";

// The reference as Markdown, between the two lines (which it does not hold).
std::string columnReference();

// The copy between the two lines of a guide's text; none when they are missing.
std::optional<std::string> columnReferenceIn(std::string_view guide);

// The guide with the reference between the two lines made current; none when they are
// missing.
std::optional<std::string> withCurrentColumnReference(std::string_view guide);

}  // namespace orvelt
