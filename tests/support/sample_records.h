#pragma once

#include "models/task_history.h"

#include <QString>

namespace testing {

// A text-to-image record of about 2 KiB with four results and two reference images; every
// 50th is pinned.
TaskHistoryItem sampleTxt2ImgRecord(int i);
// A UGC record whose payload carries about `bytes` of step texts.
TaskHistoryItem sampleLargeUgcRecord(int i, int bytes);

// Writes `count` sample records as task files into `dir`; every `largeEvery`-th one (when
// above 0) is a UGC record of about 1 MiB. Gives the bytes written; -1 when writing failed.
qint64 writeSampleHistory(const QString& dir, int count, int largeEvery = 0);

}  // namespace testing
