#pragma once

class QLabel;

// At the main window's creation: when the probe page answers, fetch the counter page and show the total
// and today's figure followed by "次"; without a connection the labels keep "0". Blocks for at most the
// configured time-outs.
void fetchUsageCountsIfConnected(QLabel* totalLabel, QLabel* todayLabel);
