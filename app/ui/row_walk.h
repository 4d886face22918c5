#pragma once
// Rows that are controls of their own (a settings page's tiles, the entries of a list of
// files) answer the arrow keys as the rows of a list do: Up and Down move the keys to the row
// above or below, Home and End to the first or last one; Tab and Shift+Tab still go on past
// them. Rows walk together when they follow each other in the Tab order, the controls inside
// a row (its delete button) not breaking the run; hidden and disabled rows are passed over.
// GUI thread.

class QWidget;

namespace rowwalk {

// Makes `row` one of such rows, for as long as it lives.
void mark(QWidget* row);

}  // namespace rowwalk
