#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <functional>
#include <string>

namespace QevDatapackage
{

/// A map by text key that also tells a key's position (`order_of_key`) and finds the n-th entry
/// (`find_by_order`) in logarithmic time: the data tree reports where a new study or series
/// stands among thousands without walking them.
template <class Value>
using RankedMap = __gnu_pbds::tree<std::string, Value, std::less<std::string>, __gnu_pbds::rb_tree_tag,
                                   __gnu_pbds::tree_order_statistics_node_update>;

} // namespace QevDatapackage
