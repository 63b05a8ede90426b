#pragma once
// The rules of the attacks and covert operations: from the two gangs, the
// forces sent and the dice to what happened and what each record becomes.
// Nothing here shows, reads or writes anything; the screens run these, have
// the records written, and show the outcome.
#include <cstdint>
#include <vector>

#include "door/formats/gang_record.h"
#include "door/runtime/random.h"

namespace kv::battle {

// Where the rules draw their numbers. Below(n) is a whole number from 0 to
// n - 1 over the low 16 bits of n taken unsigned (0 for none); Reseed starts
// the stream again from the clock.
class Dice {
public:
    virtual void Reseed() = 0;
    virtual std::int32_t Below(std::int64_t n) = 0;

protected:
    ~Dice() = default;
};

// The game's generator, re-seeded from the channels' clock.
class RandomDice final : public Dice {
public:
    RandomDice(Random& random, Channels& clock) : random_(random), clock_(clock) {}
    void Reseed() override;
    std::int32_t Below(std::int64_t n) override;

private:
    Random& random_;
    Channels& clock_;
};

// What an attack or operation leaves of both gangs.
struct Records {
    GangRecord player;
    GangRecord rival;
};

struct ArrestOutcome {
    bool arrests = false;
    std::int32_t capturedGrunts = 0;
    std::int32_t capturedHenchmen = 0;
};

struct ConventionalOutcome {
    bool breached = false;
    std::int32_t lostGrunts = 0;  // on a failed attack
    std::int32_t lostHenchmen = 0;
    std::int32_t killedGrunts = 0;  // on a breach
    std::int32_t killedGuards = 0;
    ArrestOutcome police;
    Records after;
};
ConventionalOutcome ConventionalBattle(const GangRecord& me, const GangRecord& rival, std::int32_t grunts,
                                       std::int32_t henchmen, Dice& dice);

struct GuerrillaOutcome {
    bool won = false;
    std::int16_t damageHQ = 0;
    std::int32_t killedGrunts = 0;
    std::int32_t killedGuards = 0;
    std::int32_t lostGrunts = 0;
    std::int32_t lostHenchmen = 0;
    std::int32_t lostHitMen = 0;
    Records after;
};
GuerrillaOutcome GuerrillaBattle(const GangRecord& me, const GangRecord& rival, std::int32_t grunts,
                                 std::int32_t henchmen, std::int32_t hitMen, Dice& dice);

struct TankShot {
    bool hit = false;
    std::int16_t damage = 0;
    std::int32_t killedGrunts = 0;
    std::int32_t killedHenchmen = 0;
};
struct TankOutcome {
    std::vector<TankShot> shots;
    std::int16_t totalHQ = 0;
    std::int32_t totalGrunts = 0;
    std::int32_t totalHenchmen = 0;
    Records after;
};
// The grunts who drive the tanks change nothing of the fire.
TankOutcome TankBattle(const GangRecord& me, const GangRecord& rival, std::int32_t tanks, Dice& dice);

struct ApcOutcome {
    std::int32_t killedGuards = 0;
    std::int32_t killedLawyers = 0;
    std::int32_t killedAccountants = 0;
    std::int32_t killedPolice = 0;
    std::int32_t lostGrunts = 0;
    std::int32_t lostApcs = 0;
    Records after;
};
ApcOutcome ApcBattle(const GangRecord& me, const GangRecord& rival, std::int32_t apcs, std::int32_t grunts, Dice& dice);

// LAWS rockets and chemical weapons: one hit test a weapon, every one
// against the headquarters as it stood before the first.
struct WeaponOutcome {
    std::vector<bool> hits;
    std::int32_t killedGrunts = 0;    // LAWS
    std::int16_t damageHQ = 0;        // LAWS
    std::int32_t killedHenchmen = 0;  // chemical
    std::int16_t killedPolice = 0;    // chemical
    Records after;
};
WeaponOutcome LawsBattle(const GangRecord& me, const GangRecord& rival, std::int32_t rockets, Dice& dice);
WeaponOutcome ChemicalBattle(const GangRecord& me, const GangRecord& rival, std::int32_t weapons, Dice& dice);

// A roll of 1 to 99, as the covert operations use.
std::int32_t CovertRoll(Dice& dice);

struct SpyOutcome {
    bool caught = false;
    Records after;
};
SpyOutcome SpyMission(const GangRecord& me, const GangRecord& rival, Dice& dice);

// The bribe is paid whatever the answer.
struct BribeOutcome {
    bool accepted = false;
    std::int32_t gained = 0;
    Records after;
};
BribeOutcome BribeOffer(const GangRecord& me, const GangRecord& rival, std::int32_t bribe, Dice& dice);

struct InformantOutcome {
    bool believed = false;
    std::int16_t grunts = 0;
    std::int16_t henchmen = 0;
    Records after;
};
InformantOutcome InformOn(const GangRecord& me, const GangRecord& rival, Dice& dice);

}  // namespace kv::battle
