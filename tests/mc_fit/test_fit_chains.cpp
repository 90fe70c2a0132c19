// Seeds and restarts: independent chains, the best of them, and what restarts buy on a
// start far from the truth.
#include <gtest/gtest.h>

#include <cmath>

#include "copper_fit_fixture.hpp"
#include "fit_chains.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::RunResult;
using qorv_test::TempDir;

namespace {

// The measured intensities are computed from this set. The fractions 0.25, 0.45 and 0.30 add up to
// 1. Component 1 has an alpha of 15 and component 2 a beta of 45, the four values that solved()
// checks.
const FitParameters kTruth{{0.25, 0.45, 0.30}, {0, 15, 0}, {0, 0, 45}, {0, 0, 0}, {0, 0.3, 0.3}};

// Index 0 of each flag list stays 0. Fraction gets the values 1 and 2 for the two components,
// alpha only component 1 and beta only component 2; the gamma and delta lists keep what
// fixed_flags(2) gives.
FitFlags fraction_alpha_beta_flags() {
    FitFlags flags = fixed_flags(2);
    flags.fraction = {0, 1, 2};
    flags.alpha = {0, 1, 0};
    flags.beta = {0, 0, 2};
    return flags;
}


// Within 0.05 of the true fractions and 3 degrees of the true angles.
bool solved(const FitParameters& p) {
    return std::fabs(p.fraction[1] - 0.45) < 0.05 && std::fabs(p.fraction[2] - 0.30) < 0.05 &&
           std::fabs(p.alpha[1] - 15) < 3 && std::fabs(p.beta[2] - 45) < 3;
}

// Chain k of run_fit_chains must match a lone run_monte_carlo_search seeded 100 + k: same WSSR and
// same fractions. Running the eight chains on two threads changes no result. The best index is the
// chain of the lowest final WSSR.
TEST(FitChains, ChainsOnTwoThreadsAreTheChainsRunOneByOne) {
    const FitParameters start{{0.6, 0.2, 0.2}, {0, 5, 0}, {0, 0, 30}, {0, 0, 0}, {0, 0.3, 0.3}};
    qorv_test::CopperFit fit = qorv_test::copper_fit(start);
    qorv_test::measure(fit.model, kTruth);
    const FitFlags flags = fraction_alpha_beta_flags();
    // 150 steps from `start`, first seed 100, 8 chains, on 2 threads.
    const FitChains chains = run_fit_chains(2, strip_fit_objective(fit.model), flags, 150, start, 100, 8, 2);
    ASSERT_EQ(chains.chains.size(), 8u);
    std::size_t best = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        FitEngine engine(100 + static_cast<std::uint32_t>(k));
        // A lone chain takes the objective that the factory gives for 1.
        const FitResult alone = run_monte_carlo_search(2, strip_fit_objective(fit.model)(1), flags, 150, start, engine);
        EXPECT_EQ(chains.chains[k].seed, 100 + k);
        EXPECT_EQ(chains.chains[k].result.wssr, alone.wssr) << k;
        EXPECT_EQ(chains.chains[k].result.parameters.fraction, alone.parameters.fraction) << k;
        // The strict comparison keeps the earlier chain on equal WSSR. Here the seeds 100 to 107
        // do not wrap, so the earlier chain is also the lower seed.
        if (alone.wssr < chains.chains[best].result.wssr) best = k;
    }
    EXPECT_EQ(chains.best, best);
    EXPECT_FALSE(chains.stopped);
}

// The seeds wrap as 32-bit values: a first seed of 2^32 - 2 gives 2^32 - 2, 2^32 - 1 and 0. The
// tie goes to seed 0 even though it is the last chain, so the rule is the lowest seed, not the
// first index.
TEST(FitChains, EqualWssrGoesToTheLowestSeedAndSeedsWrapAround) {
    // Every set has the same WSSR: the first chain (the lowest seed) wins.
    const FitObjectiveFactory flat = [](int) -> FitObjective {
        return [](const FitParameters&, std::vector<double>&, std::vector<double>&) { return 1.0; };
    };
    const FitParameters start{{1.0}, {0}, {0}, {0}, {0}};
    // Three steps with every flag fixed and one-element parameter lists; the flat objective makes
    // every WSSR 1.0.
    const FitChains chains = run_fit_chains(0, flat, fixed_flags(0), 3, start, 4294967294u, 3, 2);
    ASSERT_EQ(chains.chains.size(), 3u);
    EXPECT_EQ(chains.chains[2].seed, 0u);  // 2^32 - 2 + 2
    EXPECT_EQ(chains.best, 2u);            // the equal WSSRs go to seed 0
}

TEST(FitChains, RestartsSolveAHardStartMoreOften) {
    // A start far from the truth (alpha 40 instead of 15, beta 80 instead of 45) and 800
    // steps: a single chain ends in another minimum about two times in three; eight chains
    // from the same first seed keep the one of the lowest WSSR.
    const FitParameters start{{0.4, 0.3, 0.3}, {0, 40, 0}, {0, 0, 80}, {0, 0, 0}, {0, 0.3, 0.3}};
    qorv_test::CopperFit fit = qorv_test::copper_fit(start);
    qorv_test::measure(fit.model, kTruth);
    const FitFlags flags = fraction_alpha_beta_flags();
    int single = 0, restarted = 0;
    // Ten first seeds (1, 9, ..., 73), each run with 1 chain and with 8 chains.
    for (std::uint32_t seed = 1; seed <= 80; seed += 8) {
        const FitChains one = run_fit_chains(2, strip_fit_objective(fit.model), flags, 800, start, seed, 1, 2);
        const FitChains eight = run_fit_chains(2, strip_fit_objective(fit.model), flags, 800, start, seed, 8, 2);
        // Each bool adds 1 for a solved run.
        single += solved(one.chains[one.best].result.parameters);
        restarted += solved(eight.chains[eight.best].result.parameters);
    }
    EXPECT_GT(restarted, single) << "solved with 1 chain: " << single << ", with 8: " << restarted;
}

// ---- The program's options ---------------------------------------------------------

class FitOptionsRun : public ::testing::Test {
protected:
    void SetUp() override {
        qorv_test::copy_materials(work.path());
        qorv_test::copy_example("mc_fit_cu", work.path(), "mc_fit_cu");
    }
    // Every run gets the project name and --no-wait, then the test's options. It runs in the same
    // work folder, so a later run overwrites the earlier run's files.
    RunResult run(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"mc_fit_cu", "--no-wait"};
        args.insert(args.end(), options.begin(), options.end());
        return qorv_test::run_program("qorv_mc_fit", args, work.path());
    }
    TempDir work;
};

TEST_F(FitOptionsRun, RestartsListEveryChainAndKeepTheBest) {
    // The console lists chain k with seed 7 + k - 1.
    const RunResult r = run({"--restarts=3", "--seed=7", "--threads=2"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" 3 independent chains from seed 7; the lowest final WSSR wins\n"), std::string::npos);
    for (const char* line : {"\n chain 1: seed 7, final WSSR = ", "\n chain 2: seed 8, final WSSR = ",
                             "\n chain 3: seed 9, final WSSR = ", "\n best: chain "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    const std::vector<std::string> files = {"WSSR-time.dat", "fitted-intensities.dat", "qorv_texture_data_fitted.dat",
                                            "qorv_temp_fitted.dat"};
    std::vector<std::string> two;
    for (const std::string& f : files) two.push_back(work.read("mc_fit_cu/" + f));
    // 1000 steps: the trace holds 1001 lines.
    int lines = 0;
    for (char c : two[0]) lines += c == '\n';
    // The example's 1000 steps give one trace line per step plus one more.
    EXPECT_EQ(lines, 1001);
    // The same seed and restarts on one thread must give byte-identical outputs to the two-thread
    // run.
    ASSERT_EQ(run({"--restarts=3", "--seed=7", "--threads=1"}).status, 0);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(work.read("mc_fit_cu/" + files[i]), two[i]) << files[i];
}

// With no --seed the search uses 3499211612, so giving that seed reproduces the trace and any
// other seed changes it.
TEST_F(FitOptionsRun, ASeedOfItsOwnGivesAnotherSearchAndTheDefaultSeedTheUsualOne) {
    ASSERT_EQ(run({}).status, 0);
    const std::string usual = work.read("mc_fit_cu/WSSR-time.dat");
    ASSERT_EQ(run({"--seed=3499211612"}).status, 0);
    EXPECT_EQ(work.read("mc_fit_cu/WSSR-time.dat"), usual);
    ASSERT_EQ(run({"--seed=1"}).status, 0);
    EXPECT_NE(work.read("mc_fit_cu/WSSR-time.dat"), usual);
}

TEST_F(FitOptionsRun, AStopRequestEndsEveryChainAndIsReset) {
    work.write("mc_fit_cu/stop-fit.dat", "stop = y\n");
    const RunResult r = run({"--restarts=3", "--threads=2"});
    ASSERT_EQ(r.status, 0) << r.out;
    // Every chain ends after its first step; the request is reset once.
    for (const char* line : {"\n chain 1: seed 3499211612, final WSSR = ", "\n chain 3: seed 3499211614, final WSSR = "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // The first "stopped after" message must be the one for 1 step.
    EXPECT_EQ(r.out.find("(stopped after 1 steps)"), r.out.find("(stopped after "));
    EXPECT_NE(r.out.find("       FIT STOPPED.\n\n The stop request in 'mc_fit_cu/stop-fit.dat' is reset to stop = n.\n"),
              std::string::npos);
    // The program rewrites the stop file once, after all chains have ended.
    EXPECT_EQ(work.read("mc_fit_cu/stop-fit.dat"), "stop = n\n");
    // The trace of the best chain: one step and its end.
    int lines = 0;
    for (char c : work.read("mc_fit_cu/WSSR-time.dat")) lines += c == '\n';
    EXPECT_EQ(lines, 2);
}

// A seed is accepted only in 0 to 2^32 - 1, written as plain digits, and restarts only as a whole
// number from 1 to 1000. Anything else, including an empty value or exponent form, ends with
// status 64 and an "ERROR! --" line.
TEST_F(FitOptionsRun, ValuesOutsideTheirRangeStopWithStatus64) {
    for (const char* option : {"--seed=-1", "--seed=4294967296", "--seed=", "--seed=1e3", "--restarts=0",
                               "--restarts=1001", "--restarts=two"}) {
        const RunResult r = run({option});
        EXPECT_EQ(r.status, 64) << option;
        EXPECT_NE(r.out.find("ERROR! --"), std::string::npos) << r.out;
    }
}

}  // namespace
