#include "foundation/SpellingRules.h"

#include <iterator>

namespace VornDicomCommon
{

namespace
{

// Each is applied to one word: "^" and "$" are the word's ends. A rule's context before the
// letter sees what is already spelled, in Latin letters.
const char* const kRules[] = {
    // French: Chtchoukine, Joukov, Iouri.
    ":: Any-Lower ;\n"
    "$vowel = [аеёиоуыэюяaeiouy] ;\n"
    "ин } $ > ine ;\n"
    "ий } $ > i ;\n"
    "ый } $ > y ;\n"
    "$vowel { с } [аеёиоуыэюя] > ss ;\n"
    "щ > chtch ; ш > ch ; ч > tch ; ж > j ; х > kh ; ц > ts ;\n"
    "у > ou ; ю > iou ; я > ia ; ё > io ; й > i ;\n"
    "г } [еиэ] > gu ;\n"
    "ъ > ; ь > ;\n"
    "а > a ; б > b ; в > v ; г > g ; д > d ; е > e ; з > z ; и > i ; к > k ; л > l ; м > m ;\n"
    "н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; ф > f ; ы > y ; э > e ;\n",
    // German: Schtschukin, Kusnezow, Schewtschenko.
    ":: Any-Lower ;\n"
    "$vowel = [аеёиоуыэюяaeiouy] ;\n"
    "ий } $ > i ;\n"
    "ый } $ > y ;\n"
    "$vowel { с } [аеёиоуыэюя] > ss ;\n"
    "$vowel { е > je ;\n"
    "^ е > je ;\n"
    "h { ё > o ;\n"
    "ё > jo ;\n"
    "щ > schtsch ; ш > sch ; ч > tsch ; ж > sch ; х > ch ; ц > z ; з > s ; в > w ;\n"
    "й > i ; ю > ju ; я > ja ; ъ > ; ь > ; ы > y ; э > e ;\n"
    "а > a ; б > b ; г > g ; д > d ; е > e ; и > i ; к > k ; л > l ; м > m ;\n"
    "н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; у > u ; ф > f ;\n",
    // the scholars' system, whose marks the key drops: Ščukin as SCUKIN.
    ":: Any-Lower ;\n"
    "щ > šč ; ш > š ; ч > č ; ж > ž ; х > ch ; ц > c ;\n"
    "й > j ; ю > ju ; я > ja ; ё > ë ; ъ > ; ь > ; ы > y ; э > è ;\n"
    "а > a ; б > b ; в > v ; г > g ; д > d ; е > e ; з > z ; и > i ; к > k ; л > l ; м > m ;\n"
    "н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; у > u ; ф > f ;\n",
    // English as newspapers write it: Khrushchyov, Tchaikovsky's -sky, and the English form of a given name (Peter for
    // Пётр).
    ":: Any-Lower ;\n"
    "$vowel = [аеёиоуыэюяaeiouy] ;\n"
    "^ пётр $ > peter ; ^ петр $ > peter ; ^ павел $ > paul ; ^ михаил $ > michael ;\n"
    "^ николай $ > nicholas ; ^ георгий $ > george ; ^ андрей $ > andrew ; ^ григорий $ > gregory ;\n"
    "^ фёдор $ > theodore ; ^ федор $ > theodore ; ^ екатерина $ > catherine ; ^ елена $ > helen ;\n"
    "^ мария $ > mary ; ^ александр $ > alexander ; ^ евгений $ > eugene ; ^ алексей $ > alexei ;\n"
    "ий } $ > y ;\n"
    "ый } $ > y ;\n"
    "кс > x ;\n"
    "$vowel { е > ye ;\n"
    "^ е > ye ;\n"
    "ё > yo ;\n"
    "$vowel { й > i ;\n"
    "щ > shch ; ш > sh ; ч > ch ; ж > zh ; х > kh ; ц > ts ;\n"
    "й > y ; ю > yu ; я > ya ; ъ > ; ь > ; ы > y ; э > e ;\n"
    "а > a ; б > b ; в > v ; г > g ; д > d ; е > e ; з > z ; и > i ; к > k ; л > l ; м > m ;\n"
    "н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; у > u ; ф > f ;\n",
    // Bulgaria's own, of its passports: Ъ as A (Balgarov), Щ as SHT.
    ":: Any-Lower ;\n"
    "ия } $ > ia ;\n"
    "щ > sht ; ш > sh ; ч > ch ; ж > zh ; х > h ; ц > ts ; ъ > a ; ь > y ;\n"
    "й > y ; ю > yu ; я > ya ;\n"
    "а > a ; б > b ; в > v ; г > g ; д > d ; е > e ; з > z ; и > i ; к > k ; л > l ; м > m ;\n"
    "н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; у > u ; ф > f ;\n",
    // North Macedonia's own: Ѓ and Ќ as GJ and KJ (Gjorgjievski Kjiro).
    ":: Any-Lower ;\n"
    "ѓ > gj ; ќ > kj ; ѕ > dz ; џ > dzh ; љ > lj ; њ > nj ; ј > j ;\n"
    "ш > sh ; ч > ch ; ж > zh ; х > h ; ц > c ;\n"
    "а > a ; б > b ; в > v ; г > g ; д > d ; е > e ; з > z ; и > i ; к > k ; л > l ; м > m ;\n"
    "н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; у > u ; ф > f ;\n",
    // Serbian as English writes it: Ђ as DJ (Djokovic).
    ":: Any-Lower ;\n"
    "ђ > dj ; ћ > c ; џ > dz ; љ > lj ; њ > nj ; ј > j ;\n"
    "ш > s ; ч > c ; ж > z ; х > h ; ц > c ;\n"
    "а > a ; б > b ; в > v ; г > g ; д > d ; е > e ; з > z ; и > i ; к > k ; л > l ; м > m ;\n"
    "н > n ; о > o ; п > p ; р > r ; с > s ; т > t ; у > u ; ф > f ;\n",
    // Greeklish letter for letter: γγ as gg, μπ as mp, χ as x (Evaggelou, Mpakogianni, Xatzidakis).
    ":: Any-Lower ; :: NFD ; [:Mn:] > ; :: NFC ;\n"
    "ου > ou ; αυ > av ; ευ > ev ;\n"
    "γγ > gg ; γκ > gk ; μπ > mp ; ντ > nt ; τζ > tz ;\n"
    "α > a ; β > v ; γ > g ; δ > d ; ε > e ; ζ > z ; η > i ; θ > th ; ι > i ; κ > k ; λ > l ; μ > m ;\n"
    "ν > n ; ξ > x ; ο > o ; π > p ; ρ > r ; σ > s ; ς > s ; τ > t ; υ > y ; φ > f ; χ > x ; ψ > ps ; ω > o ;\n",
    // Greeklish by the letters' look: η as h, ω as w, ου as oy (Dhmhtrios, Vasilioy).
    ":: Any-Lower ; :: NFD ; [:Mn:] > ; :: NFC ;\n"
    "ει > i ; ου > oy ; αυ > ay ; ευ > ey ;\n"
    "α > a ; β > v ; γ > g ; δ > d ; ε > e ; ζ > z ; η > h ; θ > th ; ι > i ; κ > k ; λ > l ; μ > m ;\n"
    "ν > n ; ξ > 3 ; ο > o ; π > p ; ρ > r ; σ > s ; ς > s ; τ > t ; υ > y ; φ > f ; χ > x ; ψ > ps ; ω > w ;\n",
};

} // namespace

const char* SpellingRules(std::size_t spelling)
{
    return spelling < std::size(kRules) ? kRules[spelling] : nullptr;
}

} // namespace VornDicomCommon
