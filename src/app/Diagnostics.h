#pragma once
// Session log; filled in with the store's state.
