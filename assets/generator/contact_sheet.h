#pragma once
#include <QDir>
#include <QImage>
#include <QList>

#include "manifest.h"

namespace stavora::assets {

// One picture with every written asset on the product's black ground, grouped by
// folder and labelled with its name and size; sounds show their waveform.
QImage contact_sheet(const QList<Entry>& entries, const QDir& program_dir);

}  // namespace stavora::assets
