#pragma once

#include <QtGlobal>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(0) … work(count − 1) on up to four cores, this thread among them, with two pieces a core at the
// least; half the cores at most, so the window and the rest of the machine keep theirs. A core that cannot
// be had leaves its share to this thread.
template <typename Work> void onCores(qsizetype count, const Work& work) {
    const int threads =
        int(std::clamp<qsizetype>(count / 2, 1, std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4)));
    const auto share = [&](int k) {
        for (qsizetype p = k; p < count; p += threads)
            work(p);
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < threads; ++k) {
        try {
            helpers.emplace_back(share, k);
        } catch (const std::system_error&) {
            share(k);
        }
    }
    share(0);
    for (std::thread& helper : helpers)
        helper.join();
}
