#pragma once
// The compositor's passes work row by row; bands of rows run on the
// thread pool. The bands start at two rows: a row along a card's edge or in
// its shadow costs many times one the card covers, and bands of eight left
// a few threads with all of them.

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vexlo::nle::export_render {

template <class Index, class Row>
void for_each_row(Index height, Row row) {
  tbb::parallel_for(tbb::blocked_range<Index>(0, height, 2), [&](const tbb::blocked_range<Index>& rows) {
    for (Index y = rows.begin(); y != rows.end(); ++y) row(y);
  });
}

}  // namespace vexlo::nle::export_render
