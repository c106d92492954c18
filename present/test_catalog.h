// Test support: a catalog filled field by field, and the worked example's content with
// its display and export texts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "area/catalog.h"

namespace orvelt::testing {

class CatalogFixture : public ::testing::Test {
 protected:
  ValueBytes value(int group, std::string_view field) {
    for (FieldDescriptor& f : catalog.group(group).fields) {
      if (f.fixedName == field) return f.value;
    }
    ADD_FAILURE() << "no field " << field;
    return {};
  }
  void setBytes(int group, std::string_view field, std::initializer_list<uint8_t> bytes,
                size_t offset = 0) {
    std::ranges::copy(bytes, value(group, field).subspan(offset, bytes.size()).begin());
  }
  void setText(int group, std::string_view field, std::string_view text) {
    std::ranges::copy(text, value(group, field).first(text.size()).begin());
  }
  void setUserDevice(int entry, std::string_view name, std::string_view text) {
    FieldDescriptor& f = catalog.group(UserDeviceIndex).fields[static_cast<size_t>(entry)];
    std::ranges::copy(name, f.nameStorage.first(name.size()).begin());
    std::ranges::copy(text, f.value.first(text.size()).begin());
  }
  void setNicCount(uint8_t count) {
    setBytes(NetworkConnectionIndex, "NUMNICS", {count});
    catalog.nicCount = count;
  }
  void makePresent(int group) { catalog.group(group).state.encodedLength = 1; }

  // USERASSETDATA and NETWORKCONNECTION present, USERDEVICE absent.
  void fillWorkedContent() {
    makePresent(UserAssetDataIndex);
    setBytes(UserAssetDataIndex, "PURCHASE_DATE", {0x20, 0x11, 0x14, 0x20});
    setBytes(UserAssetDataIndex, "LAST_INVENTORIED", {0x05, 0x01, 0x15, 0x20});
    setBytes(UserAssetDataIndex, "WARRANTY_DURATION", {36});
    setText(UserAssetDataIndex, "AMOUNT", "1250");
    makePresent(NetworkConnectionIndex);
    setNicCount(2);
    setBytes(NetworkConnectionIndex, "GATEWAY", {192, 168, 0, 1});
    setBytes(NetworkConnectionIndex, "IPADDRESS", {192, 168, 0, 10, 10, 0, 0, 5});
    setBytes(NetworkConnectionIndex, "SUBNETMASK", {255, 255, 255, 0, 255, 0, 0, 0});
    setText(NetworkConnectionIndex, "SYSTEMNAME", "PC042");
  }

  Catalog catalog;
};

inline std::string absentDisplay(const std::string& group) {
  return group + ":\nNot present in user information area\n\n";
}

inline const std::string kWorkedUserAssetDisplay =
    "USERASSETDATA:\n"
    " PURCHASE_DATE\t= 11/20/2014\n"
    " LAST_INVENTORIED = 01/05/2015\n"
    " WARRANTY_END\t= 00/00/0000\n"
    " WARRANTY_DURATION = 36\n"
    " AMOUNT \t= 1250\n"
    " ASSET_NUMBER\t= \n"
    "\n";

inline const std::string kWorkedNetworkDisplay =
    "NETWORKCONNECTION:\n"
    " NUMNICS\t= 2\n"
    " GATEWAY\t= 192.168.0.1\n"
    " IPADDRESS1\t= 192.168.0.10\n"
    " IPADDRESS2\t= 10.0.0.5\n"
    " SUBNETMASK1\t= 255.255.255.0\n"
    " SUBNETMASK2\t= 255.0.0.0\n"
    " SYSTEMNAME\t= PC042\n"
    " LOGINNAME\t= \n"
    "\n";

// USERASSETDATA, USERDEVICE, NETWORKCONNECTION: 403 characters.
inline const std::string kWorkedDisplay =
    kWorkedUserAssetDisplay + absentDisplay("USERDEVICE") + kWorkedNetworkDisplay;

// The same three groups exported: 403 characters.
inline const std::string kWorkedExport =
    "USERASSETDATA.PURCHASE_DATE=20141120\n"
    "USERASSETDATA.LAST_INVENTORIED=20150105\n"
    "USERASSETDATA.WARRANTY_DURATION=36\n"
    "USERASSETDATA.AMOUNT=1250\n"
    "NETWORKCONNECTION.NUMNICS=2\n"
    "NETWORKCONNECTION.GATEWAY=192.168.0.1\n"
    "NETWORKCONNECTION.IPADDRESS1=192.168.0.10\n"
    "NETWORKCONNECTION.IPADDRESS2=10.0.0.5\n"
    "NETWORKCONNECTION.SUBNETMASK1=255.255.255.0\n"
    "NETWORKCONNECTION.SUBNETMASK2=255.0.0.0\n"
    "NETWORKCONNECTION.SYSTEMNAME=PC042\n";

}  // namespace orvelt::testing
