/*
 * Checks the three ways the loading scheduler stops the program: an asset type without a loader,
 * an asset the depot can't open, and a request made before start. Each world is built inside the
 * checked statement, and the expected message spells out the asset's path and hexadecimal id.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "scheduler_fixture.h"
#include "yl_assets/memorydepot.h"

using namespace yorla;

namespace {

std::string idText(const std::string& path) {
    // A 64-bit id takes at most 16 hex digits and the NUL. It is printed without leading zeros.
    char text[32];
    snprintf(text, sizeof(text), "%" PRIx64, idOf(path));
    return text;
}

// Requests the asset and runs the main loop; the loader thread stops the program.
void loadAndRun(SchedulerWorld& world, const std::string& path) {
    CallbackRecorder callback(&world.steps);
    world.request({path}, &callback);
    // The recorder lives on this frame, so the loop must not be left while the request is pending.
    pumpUntil(world.scheduler, [&] { return callback.completions > 0; });
}

} // namespace

TEST(LoadingSchedulerDeath, NoLoaderOrAnUnopenableAssetStopsNamingTheAsset) {
    // A type without a loader.
    EXPECT_DATA_ERROR_MATCHING(
        {
            SchedulerWorld world;
            world.asset("dead/nobody", k_typeX);
            world.start();
            loadAndRun(world, "dead/nobody");
        },
        "No loader for asset: dead/nobody \\(" + idText("dead/nobody") + "\\)");

    // Listed in the manifest, but the depot cannot open it.
    EXPECT_DATA_ERROR_MATCHING(
        {
            SchedulerWorld world;
            StepLog steps;
            RecordingLoader loader(&steps, k_typeA);
            world.registry.registerAssetLoader(&loader);
            world.asset("dead/missing", k_typeA);
            MemoryDepot empty;
            world.start(&empty);
            loadAndRun(world, "dead/missing");
        },
        "Can't open asset: dead/missing \\(" + idText("dead/missing") + "\\)");
}

TEST(LoadingSchedulerDeath, ARequestBeforeStartStops) {
    // The world is opened but not started, so the request itself must stop.
    EXPECT_FATAL_MATCHING(
        {
            SchedulerWorld world;
            world.asset("dead/early", k_typeA);
            world.open();
            world.request({"dead/early"}, nullptr);
        },
        "Task scheduler not started");
}
