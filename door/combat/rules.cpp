/*
 * Decides by dice what attacks and covert operations do to the two gangs. A battle takes both
 * records as they stand and returns an outcome with its draws and a changed copy of each record,
 * leaving it to the caller to store them. Most draws lie below a rounded share of some force, so
 * the share itself is not reached. The order of reseeds and draws is part of the result: moving
 * one changes what the same dice yield.
 */
#include "door/combat/rules.h"

#include <cmath>

#include "door/runtime/random.h"

namespace kv::battle {

void RandomDice::Reseed() { ReseedFromClock(random_, clock_); }
std::int32_t RandomDice::Below(std::int64_t n) { return RandomBelow(random_, n); }

namespace {

// Win or lose, the police may take some of the men sent; the law the gang
// keeps on its payroll is what keeps them off.
ArrestOutcome PoliceCheck(GangRecord& me, std::int32_t grunts, std::int32_t henchmen, Dice& dice) {
    ArrestOutcome o;
    dice.Reseed();
    const std::int32_t law = Add32(Add32(me.lawyers, me.policemen), me.judges);
    // Ten on the payroll roll below 15: 0 to 9 keep the police away, 10 to 14 bring arrests.
    if (law > dice.Below(RoundHalfEven(law * 1.5))) return o;
    o.arrests = true;
    dice.Reseed();
    // Drawn from the men sent, not from those left after the fight: 100 grunts sent give 0 to 39
    // captured, 90 henchmen 0 to 29.
    o.capturedGrunts = dice.Below(RoundHalfEven(grunts / 2.5));
    dice.Reseed();
    o.capturedHenchmen = dice.Below(RoundHalfEven(henchmen / 3.0));
    // `me` already carries the battle's losses, and the arrests come on top. Losses stay below a
    // half and arrests below two fifths of the grunts sent, so together they cannot exceed that
    // force.
    me.grunts = Sub32(me.grunts, o.capturedGrunts);
    me.henchmen = Sub32(me.henchmen, o.capturedHenchmen);
    return o;
}

// Draws what a won raid costs both sides. The rival's record is reduced here, but the attacker's
// losses are only noted, for GuerrillaBattle to subtract.
void GuerrillaWin(GuerrillaOutcome& o, std::int32_t g, std::int32_t h, std::int32_t m, Dice& dice) {
    const GangRecord& rival = o.after.rival;
    dice.Reseed();
    if (rival.headquarters > 0) {
        // With 100 grunts and 50 henchmen against headquarters at 80 the share is 150 / 200 * 80 =
        // 60, so damage is drawn below 60. The 1.0 makes the sum a double, which avoids integer
        // overflow. The result is held to 100, and a zero becomes 1.
        o.damageHQ = Wrap16(dice.Below(RoundHalfEven((double{1.0} * g + h) / 200.0 * rival.headquarters)));
        if (o.damageHQ > 100) o.damageHQ = 100;
        if (o.damageHQ == 0) o.damageHQ = 1;
    }
    dice.Reseed();
    if (rival.grunts > 0) {
        // The wider the gap between grunts sent and bodyguards, in either direction, the more
        // grunts may fall: 100 against 40 guards is a gap of 60, and with 200 rival grunts the
        // draw is below 120.
        const double gap = std::fabs(double{1.0} * rival.bodyGuards - g);
        o.killedGrunts = dice.Below(RoundHalfEven(gap / 100.0 * rival.grunts));
        if (o.killedGrunts == 0) o.killedGrunts = 1;
    }
    dice.Reseed();
    if (rival.bodyGuards > 0) {
        o.killedGuards = dice.Below(RoundHalfEven(m / 100.0 * rival.bodyGuards));
        if (o.killedGuards < 1) o.killedGuards = 1;
    }
    dice.Reseed();
    // The attacker's losses grow with the kills, so they must be drawn after them: 50 henchmen and
    // 8 guards killed give a draw below 4.
    o.lostHenchmen = h > 0 ? dice.Below(RoundHalfEven(h / 100.0 * o.killedGuards)) : 0;
    dice.Reseed();
    o.lostGrunts = g > 0 ? dice.Below(RoundHalfEven(g / 100.0 * o.killedGrunts)) : 0;
    dice.Reseed();
    o.lostHitMen = m > 0 ? dice.Below(RoundHalfEven(m / 100.0 * o.killedGuards)) : 0;

    // The same record as `rival` above, so it is reduced only after all the draws have read the
    // old figures.
    GangRecord& foe = o.after.rival;
    foe.grunts = Sub32(foe.grunts, o.killedGrunts);
    foe.bodyGuards = Sub32(foe.bodyGuards, o.killedGuards);
    foe.headquarters = Sub32(foe.headquarters, o.damageHQ);
}

// One tank's shot at the headquarters as the earlier hits left it.
TankShot FireTank(GangRecord& rival, Dice& dice) {
    TankShot shot;
    dice.Reseed();
    dice.Reseed();
    const std::int16_t roll = Wrap16(dice.Below(rival.headquarters));
    const std::int16_t threshold =
        rival.headquarters == 0 ? std::int16_t{0} : Wrap16(RoundHalfEven(rival.headquarters / 2.0));
    // At 100 the roll is 0 to 99 and only 51 or more hits. At 1 to 3 no roll can exceed the
    // threshold: for 3 it is 2, and so is the highest roll.
    if (roll <= threshold) return shot;
    shot.hit = true;
    dice.Reseed();
    // Below half the headquarters, so one tank cannot level it: at 100 a hit does 0 to 49.
    shot.damage = Wrap16(dice.Below(threshold));
    rival.headquarters = Sub32(rival.headquarters, shot.damage);
    dice.Reseed();
    shot.killedGrunts = rival.grunts > 0 ? dice.Below(RoundHalfEven(rival.grunts / 15.0)) : 0;
    // Taken off at once, so the next tank's draw is over those still standing.
    rival.grunts = Sub32(rival.grunts, shot.killedGrunts);
    dice.Reseed();
    shot.killedHenchmen = rival.henchmen > 0 ? dice.Below(RoundHalfEven(rival.henchmen / 20.0)) : 0;
    rival.henchmen = Sub32(rival.henchmen, shot.killedHenchmen);
    return shot;
}

// One hit test a weapon, every one against the headquarters as it stood
// before the first; `onHit` draws what a hit does.
template <class OnHit>
std::vector<bool> FireWeapons(const GangRecord& rival, std::int32_t weapons, Dice& dice, OnHit onHit) {
    std::vector<bool> hits;
    const std::int16_t shots = Wrap16(weapons);
    for (std::int32_t i = 1; i <= shots; ++i) {
        // The roll comes first and `onHit` draws straight after it, before the next weapon's
        // reseed; a miss draws nothing more.
        dice.Reseed();
        const std::int16_t roll = Wrap16(dice.Below(rival.headquarters));
        const bool hit = roll > RoundHalfEven(rival.headquarters / 2.0);
        hits.push_back(hit);
        if (hit) onHit();
    }
    return hits;
}

}  // namespace

ConventionalOutcome ConventionalBattle(const GangRecord& me, const GangRecord& rival, std::int32_t grunts,
                                       std::int32_t henchmen, Dice& dice) {
    ConventionalOutcome o;
    o.after = {me, rival};
    dice.Reseed();
    // Added in 64 bits so that two large forces cannot overflow.
    const std::int32_t defence = dice.Below(std::int64_t{rival.grunts} + rival.bodyGuards);
    // A tie goes to the attacker. With 80 men sent against 150 defenders the roll is below 150,
    // and 0 to 80 is a breach.
    o.breached = Add32(grunts, henchmen) >= defence;
    if (!o.breached) {
        dice.Reseed();
        o.lostGrunts = dice.Below(RoundHalfEven(grunts / 2.0));
        dice.Reseed();
        o.lostHenchmen = dice.Below(RoundHalfEven(henchmen / 2.0));
        o.after.player.grunts = Sub32(me.grunts, o.lostGrunts);
        o.after.player.henchmen = Sub32(me.henchmen, o.lostHenchmen);
    } else {
        dice.Reseed();
        o.killedGrunts = dice.Below(RoundHalfEven(grunts / 200.0 * rival.grunts));
        dice.Reseed();
        // Drawn over the henchmen, taken from the bodyguards.
        o.killedGuards = dice.Below(RoundHalfEven(henchmen / 200.0 * rival.henchmen));
        o.after.rival.grunts = Sub32(rival.grunts, o.killedGrunts);
        o.after.rival.bodyGuards = Sub32(rival.bodyGuards, o.killedGuards);
    }
    // Must follow the losses above, since it takes the arrested men from the same copy of the
    // player.
    o.police = PoliceCheck(o.after.player, grunts, henchmen, dice);
    return o;
}

GuerrillaOutcome GuerrillaBattle(const GangRecord& me, const GangRecord& rival, std::int32_t grunts,
                                 std::int32_t henchmen, std::int32_t hitMen, Dice& dice) {
    GuerrillaOutcome o;
    o.after = {me, rival};
    dice.Reseed();
    const std::int16_t strike = Wrap16(dice.Below(Add32(Add32(grunts, henchmen), hitMen)));
    // Half the headquarters, rounded, times the bodyguards: 100 and 10 make 500, which the strike
    // must exceed. Without guards the defence is 0 and a strike of 1 wins.
    const std::int32_t defence = Mul32(RoundHalfEven(rival.headquarters / 2.0), rival.bodyGuards);
    o.won = strike > defence;
    if (o.won) {
        GuerrillaWin(o, grunts, henchmen, hitMen, dice);
    } else {
        dice.Reseed();
        o.lostGrunts = me.grunts > 0 ? dice.Below(RoundHalfEven(grunts / 14.0)) : 0;
        o.lostHenchmen = me.henchmen > 0 ? dice.Below(RoundHalfEven(henchmen / 10.0)) : 0;
        o.lostHitMen = me.hitMen > 0 ? dice.Below(RoundHalfEven(hitMen / 12.0)) : 0;
    }
    // Won or lost, the attacker's losses are subtracted here and nowhere else.
    GangRecord& player = o.after.player;
    player.grunts = Sub32(player.grunts, o.lostGrunts);
    player.henchmen = Sub32(player.henchmen, o.lostHenchmen);
    player.hitMen = Sub32(player.hitMen, o.lostHitMen);
    return o;
}

TankOutcome TankBattle(const GangRecord& me, const GangRecord& rival, std::int32_t tanks, Dice& dice) {
    TankOutcome o;
    o.after = {me, rival};
    const std::int16_t shots = Wrap16(tanks);
    for (std::int32_t i = 1; i <= shots; ++i) {
        // Each shot changes the rival's copy that the next one is aimed at, so the tanks cannot be
        // drawn independently of each other.
        const TankShot shot = FireTank(o.after.rival, dice);
        o.totalHQ = Add16(o.totalHQ, shot.damage);
        o.totalGrunts = Add32(o.totalGrunts, shot.killedGrunts);
        o.totalHenchmen = Add32(o.totalHenchmen, shot.killedHenchmen);
        o.shots.push_back(shot);
    }
    return o;
}

ApcOutcome ApcBattle(const GangRecord& me, const GangRecord& rival, std::int32_t apcs, std::int32_t grunts,
                     Dice& dice) {
    ApcOutcome o;
    // Each APC adds one kill of each of the first three kinds.
    const auto drawPlusApcs = [&](std::int32_t held, double divisor) -> std::int32_t {
        // Reseeds even when the rival holds none of the kind, so the number of reseeds does not
        // depend on what it holds.
        dice.Reseed();
        // With 50 held, a divisor of 10 and 3 APCs the draw is 0 to 4, making 3 to 7 killed.
        return held > 0 ? Add32(dice.Below(RoundHalfEven(held / divisor)), apcs) : 0;
    };
    o.killedGuards = drawPlusApcs(rival.bodyGuards, 10.0);
    o.killedLawyers = drawPlusApcs(rival.lawyers, 12.0);
    o.killedAccountants = drawPlusApcs(rival.accountants, 10.0);
    dice.Reseed();
    // The grunts sent widen the range instead of adding sure kills: 40 policemen and 20 grunts
    // give a draw below 24.
    o.killedPolice = rival.policemen > 0 ? dice.Below(RoundHalfEven(rival.policemen / 10.0 + grunts)) : 0;
    dice.Reseed();
    o.lostGrunts = me.grunts > 0 ? dice.Below(RoundHalfEven(grunts / 10.0)) : 0;
    dice.Reseed();
    // Drawn below the number sent, so at least one APC comes back: of 3, at most 2 are lost.
    o.lostApcs = me.apcs > 0 ? dice.Below(apcs) : 0;

    o.after = {me, rival};
    GangRecord& foe = o.after.rival;
    foe.bodyGuards = Sub32(foe.bodyGuards, o.killedGuards);
    foe.lawyers = Sub32(foe.lawyers, o.killedLawyers);
    foe.accountants = Sub32(foe.accountants, o.killedAccountants);
    foe.policemen = Sub32(foe.policemen, o.killedPolice);
    o.after.player.grunts = Sub32(me.grunts, o.lostGrunts);
    o.after.player.apcs = Wrap16(std::int64_t{me.apcs} - o.lostApcs);
    return o;
}

WeaponOutcome LawsBattle(const GangRecord& me, const GangRecord& rival, std::int32_t rockets, Dice& dice) {
    WeaponOutcome o;
    o.hits = FireWeapons(rival, rockets, dice, [&] {
        o.killedGrunts = Add32(o.killedGrunts, dice.Below(RoundHalfEven(rival.grunts / 10.0)));
        // At 80 each hit does 0 to 15. Five rockets, the most the attack lets through, reach 75 at
        // the outside, short of the whole.
        o.damageHQ = Wrap16(std::int64_t{o.damageHQ} + dice.Below(RoundHalfEven(rival.headquarters / 5.0)));
        if (o.damageHQ > 100) o.damageHQ = 100;
        if (o.killedGrunts > rival.grunts) o.killedGrunts = rival.grunts;
    });
    o.after = {me, rival};
    o.after.rival.grunts = Sub32(rival.grunts, o.killedGrunts);
    o.after.rival.headquarters = Sub32(rival.headquarters, o.damageHQ);
    return o;
}

WeaponOutcome ChemicalBattle(const GangRecord& me, const GangRecord& rival, std::int32_t weapons, Dice& dice) {
    WeaponOutcome o;
    o.hits = FireWeapons(rival, weapons, dice, [&] {
        // One reseed serves both draws of a hit: 40 henchmen give 0 to 9 killed, 25 policemen 0 to
        // 4.
        dice.Reseed();
        o.killedHenchmen = Add32(o.killedHenchmen, dice.Below(RoundHalfEven(rival.henchmen / 4.0)));
        o.killedPolice = Wrap16(std::int64_t{o.killedPolice} + dice.Below(RoundHalfEven(rival.policemen / 5.0)));
    });
    o.after = {me, rival};
    o.after.rival.henchmen = Sub32(rival.henchmen, o.killedHenchmen);
    o.after.rival.policemen = Sub32(rival.policemen, o.killedPolice);
    return o;
}

// Gives 1 to 99, not 100, so a test for 40 or less covers 40 of 99 values and one for more than 60
// covers 39.
std::int32_t CovertRoll(Dice& dice) {
    dice.Reseed();
    return dice.Below(99) + 1;
}

SpyOutcome SpyMission(const GangRecord& me, const GangRecord& rival, Dice& dice) {
    SpyOutcome o;
    o.after = {me, rival};
    o.caught = CovertRoll(dice) <= 40;
    // A caught spy costs nothing but the rival's mail; one who comes back
    // is used up.
    if (!o.caught) o.after.player.spies = Sub32(me.spies, 1);
    return o;
}

BribeOutcome BribeOffer(const GangRecord& me, const GangRecord& rival, std::int32_t bribe, Dice& dice) {
    BribeOutcome o;
    o.after = {me, rival};
    GangRecord& player = o.after.player;
    // Paid before the outcome is known, so a refused offer loses the money too, while the spy is
    // spent only on an accepted one.
    player.cash = Sub32(me.cash, bribe);
    if (CovertRoll(dice) > 60) {
        // With 1000 in cash and a bribe of 400, 600 is kept back and the roll is below 1200: 0 to
        // 399 wins the rival over.
        dice.Reseed();
        // Money kept back makes the offer look small.
        o.accepted = bribe > dice.Below(Mul32(player.cash, 2));
    }
    if (!o.accepted) return o;
    // Below the rival's grunts, so at least one stays behind.
    o.gained = dice.Below(rival.grunts);
    o.after.rival.grunts = Sub32(rival.grunts, o.gained);
    player.grunts = Add32(me.grunts, o.gained);
    player.spies = Sub32(me.spies, 1);
    return o;
}

InformantOutcome InformOn(const GangRecord& me, const GangRecord& rival, Dice& dice) {
    InformantOutcome o;
    o.after = {me, rival};
    o.believed = CovertRoll(dice) > 50;
    if (!o.believed) return o;
    GangRecord& foe = o.after.rival;
    dice.Reseed();
    // Rounds halves away from zero, unlike the battles: 20 grunts make 2.5, rounded to 3, for a
    // loss of 0 to 2. The attacker's record is returned unchanged.
    o.grunts = Wrap16(dice.Below(RoundHalfAway(rival.grunts / 8.0)));
    foe.grunts = Sub32(foe.grunts, o.grunts);
    dice.Reseed();
    o.henchmen = Wrap16(dice.Below(RoundHalfAway(rival.henchmen / 8.0)));
    foe.henchmen = Sub32(foe.henchmen, o.henchmen);
    return o;
}

}  // namespace kv::battle
