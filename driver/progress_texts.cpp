/*
 * Hands the progress display its message texts, in the order ProgressTexts takes them.
 */
#include "console/progress.h"

#include "driver/messages.h"

const ProgressTexts progressTexts{message::percentSign, message::progressFigure, message::reduction,
                                  message::reductionOpen};
