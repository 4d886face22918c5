#pragma once
// placeholder: replaced by the channel registry
