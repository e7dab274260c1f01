#pragma once

// What becomes of a local file once its delivery is confirmed and recorded (apos_envio): kept where
// it is (M, and what a settings file without the key means), moved into the archive folder (A), or
// removed (E).
enum class TAfterDelivery { Keep, Archive, Remove };
