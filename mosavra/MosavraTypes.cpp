/*
 * Holds the fixture and template data of the Mosavra creator and the rules for their numbers and
 * names. Templates and their fixtures are owned through vectors of unique_ptr; lookups and
 * deletions find an element by its raw pointer, and deleting one destroys it, so any raw pointer
 * kept elsewhere must be dropped first. Fixture copies take only geometry, number and type, never
 * selection or images.
 */
#include "mosavra/MosavraTypes.h"

#include "content/Content.h"

#include <algorithm>
#include <map>
#include <set>

namespace MosavraTypes {
namespace {

// The element that is `wanted`, or end().
template <class T>
auto FindOwned(const std::vector<std::unique_ptr<T>>& owned, const T* wanted)
{
    return std::find_if(owned.begin(), owned.end(), [wanted](const auto& held) { return held.get() == wanted; });
}

// Removes and destroys the element that is `victim`; false when none is.
template <class T>
bool EraseOwned(std::vector<std::unique_ptr<T>>& owned, const T* victim)
{
    const auto it = FindOwned(owned, victim);
    if (it == owned.end())
        return false;
    // Erasing the unique_ptr destroys the element it held.
    owned.erase(it);
    return true;
}

} // namespace

FixtureFamily FamilyOf(int type)
{
    // Any type other than kCindral counts as kBrevant.
    return type == kCindral ? kCindral : kBrevant;
}

Fixture::Fixture() = default;
Fixture::~Fixture() = default;

void Fixture::Assign(const Fixture& other)
{
    pos = other.pos;
    scale = other.scale;
    num = other.num;
    type = other.type;
    // The copy starts unselected and with a stale stamp and no images, so its own images must be
    // built afresh.
    selected = false;
    stamp = kStaleStamp;
    previewImage.reset();
    framePixmaps.clear();
    maskPixmap = QPixmap();
}

int Template::NextFixtureNumber() const
{
    std::set<int> taken;
    for (const auto& fixture : fixtures)
        taken.insert(fixture->num);
    // Goes one past the highest address in use, never below the minimum: addresses 3, 4 and 9 give
    // 10 when 10 lies within the limits.
    const int next = taken.empty() ? kMinFixtureNumber : std::max(kMinFixtureNumber, *taken.rbegin() + 1);
    if (next <= kMaxFixtureNumber)
        return next;
    // Only when the highest address is the maximum are gaps searched, lowest first.
    for (int number = kMinFixtureNumber; number <= kMaxFixtureNumber; ++number) {
        if (!taken.count(number))
            return number;
    }
    // 0 means every address in the range is taken.
    return 0;
}

bool Template::NumberTakenByOther(const Fixture* fixture, int num) const
{
    return std::any_of(fixtures.begin(), fixtures.end(),
                       [&](const auto& other) { return other.get() != fixture && other->num == num; });
}

std::vector<int> Template::SharedNumbers() const
{
    std::map<int, int> counts;
    for (const auto& fixture : fixtures)
        ++counts[fixture->num];
    std::vector<int> shared;
    // The map keeps its keys ordered, so shared numbers come out ascending: addresses 7, 2, 7 and
    // 2 give [2, 7].
    for (const auto& [num, count] : counts) {
        if (count > 1)
            shared.push_back(num);
    }
    return shared;
}

bool Template::Holds(const Fixture* fixture) const
{
    return FindOwned(fixtures, fixture) != fixtures.end();
}

void Template::CopyFixturesFrom(const Template& other)
{
    for (const auto& fixture : other.fixtures) {
        auto copy = std::make_unique<Fixture>();
        copy->Assign(*fixture);
        fixtures.push_back(std::move(copy));
    }
}

bool Template::DeleteFixture(const Fixture* fixture)
{
    return EraseOwned(fixtures, fixture);
}

bool DeleteTemplate(TemplateList& templates, const Template* victim)
{
    return EraseOwned(templates, victim);
}

QString NewTemplateName(const TemplateList& templates)
{
    // Ends at the first unused number: "New Template 1" while that name is free.
    for (int i = 1;; ++i) {
        const QString name = QStringLiteral("New Template %1").arg(i);
        if (!HasTemplateNamed(templates, name))
            return name;
    }
}

bool HasTemplateNamed(const TemplateList& templates, const QString& name)
{
    return std::any_of(templates.begin(), templates.end(),
                       [&name](const auto& t) { return t->name == name; });
}

} // namespace MosavraTypes
